// SPDX-License-Identifier: MIT
// Frames through chafa: kitty and iTerm2 inline images at 1:1, when the terminal announces one
// through its environment, and text art (braille symbols) scaled to the terminal otherwise.
//
// Facts (chafa 1.12): chafa_term_db_detect reads only environment variables (TERM,
// TERM_PROGRAM...) and sends no query; TERM=xterm-kitty gives kitty, TERM_PROGRAM=iTerm.app
// iTerm2. A canvas of cols x rows cells of w x h pixels takes cols*w x rows*h pixels.
// Sequences written: ESC[H (home), ESC[2J (clear), ESC[?25l (hide the cursor), ESC[r;1H (row
// r), and for kitty ESC_Ga=d ESC\ (delete the visible images) at the switch to text mode.
#include <chafa.h>
#include <sys/ioctl.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/present_backends.h"
#include "platform/present_choice.h"

namespace {

constexpr int kDefaultCellWidth = 8;
constexpr int kDefaultCellHeight = 16;
constexpr int kDefaultCols = 80;
constexpr int kDefaultRows = 24;

struct ChafaState {
  ChafaTermInfo* term_info;         // detected once, from the environment
  InlineProtocol protocol;          // what the terminal announced
  std::vector<uint8_t> rgba;        // the frame as RGBA, padded to the canvas
  std::string out;                  // one write per frame
};
ChafaState C;

ChafaTermInfo* TermInfo() {
  if (!C.term_info) {
    gchar** envp = g_get_environ();
    C.term_info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
    g_strfreev(envp);
    if (chafa_term_info_have_seq(C.term_info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
      C.protocol = InlineProtocol::kKitty;
    } else if (chafa_term_info_have_seq(C.term_info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
      C.protocol = InlineProtocol::kIterm2;
    }
  }
  return C.term_info;
}

struct winsize WindowSize() {
  struct winsize ws{};
  if (ioctl(ConsoleOutputFd(), TIOCGWINSZ, &ws) != 0) ws = {};
  return ws;
}

// The frame in RGBA over a canvas of width x height pixels, black beyond 640x480.
void FillRgba(const uint8_t* pixels, int width, int height) {
  C.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = C.rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      if (x < kScreenWidth && y < kScreenHeight) rgb = PaletteRgb(pixels[y * kScreenWidth + x]);
      row[x * 4 + 0] = static_cast<uint8_t>(rgb >> 16);
      row[x * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
      row[x * 4 + 2] = static_cast<uint8_t>(rgb);
      row[x * 4 + 3] = 0xFF;
    }
  }
}

// Draws rgba (width x height) on a canvas and returns chafa's output.
std::string Render(ChafaCanvasConfig* config, int width, int height) {
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, C.rgba.data(), width,
                               height, width * 4);
  GString* printed = chafa_canvas_print(canvas, TermInfo());
  std::string text(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  return text;
}

}  // namespace

bool InlineImageOpen() {
  if (!ConsoleIsTerminal()) return false;
  TermInfo();
  return C.protocol != InlineProtocol::kNone;
}

void InlineImageShow(const uint8_t* pixels) {
  const struct winsize ws = WindowSize();
  int cell_width = kDefaultCellWidth;
  int cell_height = kDefaultCellHeight;
  if (ws.ws_col > 0 && ws.ws_row > 0 && ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
    cell_width = ws.ws_xpixel / ws.ws_col;
    cell_height = ws.ws_ypixel / ws.ws_row;
  }
  const CellGrid grid = InlineCells(cell_width, cell_height);
  const int width = grid.cols * cell_width;
  const int height = grid.rows * cell_height;
  FillRgba(pixels, width, height);

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, grid.cols, grid.rows);
  chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
  chafa_canvas_config_set_pixel_mode(config, C.protocol == InlineProtocol::kKitty
                                                 ? CHAFA_PIXEL_MODE_KITTY
                                                 : CHAFA_PIXEL_MODE_ITERM2);
  C.out = "\x1b[H\x1b[2J\x1b[?25l";
  C.out += Render(config, width, height);
  chafa_canvas_config_unref(config);
  ConsoleWriteRaw(C.out);
}

void InlineImageHide() {
  // kitty keeps images apart from the text; iTerm2's are cells that the clearing removes.
  if (C.protocol == InlineProtocol::kKitty) ConsoleWriteRaw("\x1b_Ga=d\x1b\\");
}

bool TextArtOpen() { return ConsoleIsTerminal(); }

void TextArtShow(const uint8_t* pixels) {
  const struct winsize ws = WindowSize();
  const int term_cols = ws.ws_col > 0 ? ws.ws_col : kDefaultCols;
  const int term_rows = ws.ws_row > 0 ? ws.ws_row : kDefaultRows;
  const CellGrid grid = TextArtCells(term_cols, term_rows);
  FillRgba(pixels, kScreenWidth, kScreenHeight);

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, grid.cols, grid.rows);
  // Foreground and background only: the drawing in the terminal's own colours, no colour
  // sequences; a dot is set where the frame is nearer white than black.
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_FGBG);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_apply_selectors(symbols, "braille", nullptr);
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_symbol_map_unref(symbols);
  const std::string art = Render(config, kScreenWidth, kScreenHeight);
  chafa_canvas_config_unref(config);

  // Each row placed by its own cursor move: the terminal may not turn a line feed into a
  // carriage return and a line feed in raw mode.
  C.out = "\x1b[H\x1b[2J\x1b[?25l";
  size_t start = 0;
  for (int row = 1; start <= art.size() && row <= grid.rows; ++row) {
    size_t end = art.find('\n', start);
    if (end == std::string::npos) end = art.size();
    C.out += "\x1b[" + std::to_string(row) + ";1H";
    C.out.append(art, start, end - start);
    start = end + 1;
  }
  ConsoleWriteRaw(C.out);
}

void TextArtHide() {}
