// SPDX-License-Identifier: MIT
// kitty and iTerm2 inline images through chafa, when the terminal announces one through its
// environment: the frame at 1:1 when it fits the terminal with a text row free, else reduced
// to fit (frame_fit.h), on a canvas of whole cells padded with black, with the caption on the
// row below. The module's only export is its entry, at the end.
//
// Facts (chafa 1.12): chafa_term_db_detect reads only environment variables (TERM,
// TERM_PROGRAM...) and sends no query; TERM=xterm-kitty gives kitty, TERM_PROGRAM=iTerm.app
// iTerm2. A canvas of cols x rows cells of w x h pixels takes cols*w x rows*h pixels.
// Sequences written: the clear-and-hide of screen_codes.h before the image, and for kitty
// ESC_Ga=d ESC\ (delete the visible images) at the switch to text mode.
#include <chafa.h>

#include <string>
#include <vector>

#include "platform/present/caption.h"
#include "platform/terminal/device_console.h"
#include "platform/present/frame_fit.h"
#include "platform/graphics/graphics.h"
#include "platform/present/module.h"
#include "platform/present/present_choice.h"
#include "platform/terminal/screen_codes.h"
#include "platform/terminal/terminal_probe.h"

namespace {

// Cells assumed when the terminal tells no pixel size.
constexpr int kDefaultCellWidth = 8;
constexpr int kDefaultCellHeight = 16;

// The inline protocol that a terminal announces through its environment.
enum class InlineProtocol { kNone, kKitty, kIterm2 };

struct InlineImageRecord {
  ChafaTermInfo* term_info = nullptr;  // detected once, from the environment
  InlineProtocol protocol = InlineProtocol::kNone;  // what the terminal announced
  std::vector<uint8_t> rgba;           // the picture as RGBA, padded to the canvas
  std::string out;                     // one write per frame
};
InlineImageRecord inline_image;

ChafaTermInfo* TermInfo() {
  InlineImageRecord& r = inline_image;
  if (!r.term_info) {
    gchar** envp = g_get_environ();
    r.term_info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
    g_strfreev(envp);
    if (chafa_term_info_have_seq(r.term_info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
      r.protocol = InlineProtocol::kKitty;
    } else if (chafa_term_info_have_seq(r.term_info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
      r.protocol = InlineProtocol::kIterm2;
    }
  }
  return r.term_info;
}

// The picture (picture_width x picture_height) in RGBA over a canvas of width x height
// pixels, black beyond it.
void FillRgba(const uint8_t* picture, int picture_width, int picture_height, int width,
              int height) {
  inline_image.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = inline_image.rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      if (x < picture_width && y < picture_height)
        rgb = PaletteRgb(picture[static_cast<size_t>(y) * picture_width + x]);
      row[x * 4 + 0] = static_cast<uint8_t>(rgb >> 16);
      row[x * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
      row[x * 4 + 2] = static_cast<uint8_t>(rgb);
      row[x * 4 + 3] = 0xFF;
    }
  }
}

bool ChafaImageOpen() {
  if (!ConsoleIsTerminal()) return false;
  TermInfo();
  return inline_image.protocol != InlineProtocol::kNone;
}

void ChafaImageShow(const uint8_t* pixels, std::string_view caption) {
  InlineImageRecord& r = inline_image;
  const TerminalArea area = TerminalAreaNow();
  int cell_width = kDefaultCellWidth;
  int cell_height = kDefaultCellHeight;
  if (area.cols > 0 && area.rows > 0 && area.width >= area.cols && area.height >= area.rows) {
    cell_width = area.width / area.cols;
    cell_height = area.height / area.rows;
  }
  const FittedFrame frame = FitToTerminal(pixels, GraphicsTexts(), area);
  const FrameSize size = frame.size;
  const CellGrid grid = InlineCells(size.width, size.height, cell_width, cell_height);
  const int width = grid.cols * cell_width;
  const int height = grid.rows * cell_height;
  FillRgba(frame.pixels, size.width, size.height, width, height);

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, grid.cols, grid.rows);
  chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
  chafa_canvas_config_set_pixel_mode(config, r.protocol == InlineProtocol::kKitty
                                                 ? CHAFA_PIXEL_MODE_KITTY
                                                 : CHAFA_PIXEL_MODE_ITERM2);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, r.rgba.data(), width,
                               height, width * 4);
  GString* printed = chafa_canvas_print(canvas, TermInfo());
  r.out.assign(kClearAndHide);
  r.out.append(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  // The image takes its rows of cells from the top; the caption stands on the next one.
  const int caption_row = grid.rows < area.rows ? grid.rows + 1 : 0;
  AppendCaptionRow(r.out, caption, caption_row, area.cols);
  ConsoleWriteRaw(r.out);
}

void ChafaImageHide() {
  // kitty keeps images apart from the text; iTerm2's are cells that the clearing removes.
  if (inline_image.protocol == InlineProtocol::kKitty) ConsoleWriteRaw("\x1b_Ga=d\x1b\\");
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const PresenterEntry specan_inline_image = {
    SPECAN_VERSION, ChafaImageOpen, ChafaImageShow, ChafaImageHide};
