// SPDX-License-Identifier: MIT
// Runs one pass of the analysis with the fake platform on the answers read from standard
// input and writes the frame the surface holds at the key wait as a PGM of colour indices
// (maxval 15), and beside it (OUT.pgm.texts) the texts drawn on it, one "x y text" a line.
// The end-to-end tests compare the real program's decoded image and text art with them.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/graphics/graphics.h"
#include "core/analysis_state.h"
#include "run/pass_cycle.h"
#include "tests/fake/fake_platform.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: specan_frame_oracle OUT.pgm < answers\n", stderr);
    return 2;
  }
  const std::string answers{std::istreambuf_iterator<char>(std::cin), {}};
  fake::Reset();
  ResetAnalysisState();
  fake::Type(answers);
  try {
    RunOnePass();
  } catch (const fake::RunEnded& e) {
    if (e.status != 0) {
      std::fprintf(stderr, "the pass ended with status %d: %s\n", e.status, e.report.c_str());
      return 1;
    }
  }
  if (fake::Frames().size() != 1) {
    std::fprintf(stderr, "%zu frames shown, not one\n", fake::Frames().size());
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "P5\n%d %d\n15\n", kScreenWidth, kScreenHeight);
  const auto& frame = fake::Frames().front();
  bool written = std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
  written = std::fclose(out) == 0 && written;
  std::FILE* texts = std::fopen((std::string(argv[1]) + ".texts").c_str(), "w");
  if (texts == nullptr) return 1;
  for (const SurfaceText& t : GraphicsTexts())
    std::fprintf(texts, "%d %d %.*s\n", t.x, t.y, static_cast<int>(t.text.size()), t.text.data());
  return std::fclose(texts) == 0 && written ? 0 : 1;
}
