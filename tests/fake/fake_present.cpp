// SPDX-License-Identifier: MIT
// The fake presenter: one row of a table of its own, through the program's chain.
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/present/caption.h"
#include "platform/present/present.h"
#include "platform/present/presenter.h"
#include "tests/fake/fake_platform.h"

namespace {
std::vector<std::vector<uint8_t>> frames;
int hides = 0;
std::string caption;
bool starts = true;

bool FakeOpen() { return starts; }
void FakeShow(const uint8_t* pixels, std::string_view text) {
  frames.emplace_back(pixels, pixels + kScreenWidth * kScreenHeight);
  caption = CaptionText(text);  // as a window's title shows it
}
void FakeHide() { ++hides; }

const PresenterEntry kFakePresenter = {SPECAN_VERSION, FakeOpen, FakeShow, FakeHide};
const PresenterRow kRows[] = {{kFakePresenter, false}};
const PresenterTable kTable = {kRows, nullptr, nullptr, nullptr};
}  // namespace

namespace fake {
void ResetConsole();

void Reset() {
  ResetConsole();
  SetClock({});
  frames.clear();
  hides = 0;
  caption.clear();
  starts = true;
  // Chosen at once, so that a frame drawn without a pass's start-up is shown too.
  PresentersUse(kTable);
  PresenterStart();
  GraphicsSetScreen(true);
}
std::vector<std::vector<uint8_t>>& Frames() { return frames; }
int& Hides() { return hides; }
std::string& Caption() { return caption; }
void SetPresenterStarts(bool s) {
  starts = s;
  PresentersUse(kTable);
}
}  // namespace fake

const PresenterTable& ProgramPresenters() { return kTable; }
