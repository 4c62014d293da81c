// SPDX-License-Identifier: MIT
// The environment test that decides whether the chafa module is loaded, against chafa's own
// terminal database: it must say yes wherever chafa would send kitty or iTerm2 images (or the
// presenter would be lost); it may say yes where chafa then declines (the module decides),
// but not in the common terminals without images (glib would be loaded for nothing).
#include <chafa.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/present/module.h"

namespace {

bool ChafaAnnounces(const std::string& term, const std::string& term_program,
                    const std::string& lc_terminal) {
  std::vector<std::string> vars;
  if (!term.empty()) vars.push_back("TERM=" + term);
  if (!term_program.empty()) vars.push_back("TERM_PROGRAM=" + term_program);
  if (!lc_terminal.empty()) vars.push_back("LC_TERMINAL=" + lc_terminal);
  std::vector<gchar*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp.data());
  const bool announces =
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) ||
      chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE);
  chafa_term_info_unref(info);
  return announces;
}

TEST(MayAnnounceInlineImage, WhereverChafaWouldSendImages) {
  const char* terms[] = {"", "xterm", "xterm-256color", "xterm-kitty", "kitty", "screen",
                         "screen-256color", "tmux-256color", "linux", "vt100", "dumb", "foot",
                         "mlterm", "wezterm", "alacritty", "st-256color", "rxvt-unicode-256color",
                         "konsole", "xterm-ghostty", "contour", "iterm2"};
  const char* programs[] = {"", "iTerm.app", "WezTerm", "vscode", "Apple_Terminal", "tmux",
                            "ghostty"};
  const char* lc_terminals[] = {"", "iTerm2", "Wezterm"};
  int announced = 0;
  for (const char* term : terms) {
    for (const char* program : programs) {
      for (const char* lc : lc_terminals) {
        if (!ChafaAnnounces(term, program, lc)) continue;
        ++announced;
        EXPECT_TRUE(MayAnnounceInlineImage(term, program, lc))
            << "TERM=" << term << " TERM_PROGRAM=" << program << " LC_TERMINAL=" << lc;
      }
    }
  }
  EXPECT_GT(announced, 0);
}

TEST(MayAnnounceInlineImage, NotInTerminalsWithoutThem) {
  // Common terminals and sessions where chafa sends no images: chafa is not loaded there.
  struct Case {
    const char *term, *program, *lc;
  };
  const Case cases[] = {{"xterm", "", ""},          {"xterm-256color", "", ""},
                        {"screen", "", ""},         {"tmux-256color", "tmux", ""},
                        {"linux", "", ""},          {"dumb", "", ""},
                        {"xterm-256color", "vscode", ""}, {"xterm-256color", "Apple_Terminal", ""},
                        {"foot", "", ""},           {"mlterm", "", ""},
                        {"", "", ""}};
  for (const Case& c : cases) {
    ASSERT_FALSE(ChafaAnnounces(c.term, c.program, c.lc)) << c.term << " " << c.program;
    EXPECT_FALSE(MayAnnounceInlineImage(c.term, c.program, c.lc))
        << "TERM=" << c.term << " TERM_PROGRAM=" << c.program;
  }
}

}  // namespace
