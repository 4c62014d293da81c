// SPDX-License-Identifier: MIT
// Showing a frame: the reduction to the terminal's size, the encoding (sixel or braille text
// art) and the write, at several terminal sizes, for a frame drawn by the program's own steps
// from the example recording (N 4096, band 0..1024 bins). Written to /dev/null, so the write is
// the system call and not the terminal's drawing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/analysis_state.h"
#include "display/spectrum_plot.h"
#include "display/strips.h"
#include "platform/present/braille_art.h"
#include "platform/present/frame_fit.h"
#include "platform/graphics/graphics.h"
#include "platform/present/present.h"
#include "platform/present/present_choice.h"
#include "platform/present/sixel_encode.h"
#include "signal/conditioning.h"
#include "spectrum/fft.h"
#include "spectrum/peak.h"

// The surface is drawn, never shown.
bool PresenterStart() { return true; }
void PresenterShow(const uint8_t*) {}
void PresenterHide() {}

namespace {

// The frame of a pass over the example (random bytes when it is not found).
const uint8_t* ExampleFrame() {
  static const bool drawn = [] {
    const char* root = std::getenv("SPECAN_ROOT");
    std::ifstream file(std::string(root ? root : ".") + "/examples/tones.u8", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    ResetAnalysisState();
    for (size_t i = 0; i < AnalysisState.SampleBuffer.size(); ++i)
      AnalysisState.SampleBuffer[i] = static_cast<uint8_t>(
          i < bytes.size() ? bytes[i] : static_cast<char>((i * 2654435761u) >> 24));
    AnalysisState.NumSamples = 4096;
    AnalysisState.NumStages = 12;
    AnalysisState.RecordSpan = 0.512f;
    AnalysisState.DataSkips = 1;
    AnalysisState.OffsetSamples = 0;
    AnalysisState.FftKind = 1;
    AnalysisState.MinBin = 0;
    AnalysisState.MaxBin = 1024;
    ConditionSamples();
    ComputeFft();
    FindPeak();
    StartGraphics();
    PlotWaveform();
    PlotSpectrum();
    DrawPeakLabel();
    return true;
  }();
  (void)drawn;
  return GraphicsPixels();
}

int DevNull() {
  static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// A terminal of cols x rows cells of cell_width x cell_height pixels, as the sixel presenter
// shows the frame in it.
void BM_SixelFrame(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const int cell_width = static_cast<int>(state.range(2));
  const int cell_height = static_cast<int>(state.range(3));
  const uint8_t* frame = ExampleFrame();
  static std::array<uint8_t, kScreenWidth * kScreenHeight> bare;
  static std::array<uint8_t, kScreenWidth * kScreenHeight> reduced;
  std::string out;
  out.reserve(256 * 1024);
  for (auto _ : state) {
    const FrameSize size = FitFrame(cols * cell_width, rows * cell_height, cols, rows);
    out.clear();
    if (size.width == kScreenWidth && size.height == kScreenHeight) {
      SixelEncode(frame, kScreenWidth, kScreenHeight, out);
    } else {
      ReduceWithoutTexts(frame, GraphicsTexts(), size.width, size.height, bare.data(),
                         reduced.data());
      DrawTextsAtFullSize(GraphicsTexts(), reduced.data(), size.width, size.height);
      SixelEncode(reduced.data(), size.width, size.height, out);
    }
    benchmark::DoNotOptimize(write(DevNull(), out.data(), out.size()));
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_SixelFrame)
    ->ArgNames({"cols", "rows", "cw", "ch"})
    ->Args({107, 38, 6, 13})   // 640x480 at 1:1
    ->Args({107, 37, 6, 13})   // 624x468
    ->Args({80, 24, 6, 13})    // xterm's default: 396x297
    ->Args({50, 15, 10, 22})   // mlterm: 408x306
    ->Args({40, 12, 6, 13})    // 240x132 -> 160x120
    ->Unit(benchmark::kMicrosecond);

void BM_TextArt(benchmark::State& state) {
  const int cols = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const uint8_t* frame = ExampleFrame();
  std::string out;
  out.reserve(320 * 120 * 3 + 120 * 16 + 64);
  for (auto _ : state) {
    const CellGrid grid = TextArtCells(cols, rows);
    out.clear();
    AppendBrailleArt(frame, grid, GraphicsTexts(), out);
    benchmark::DoNotOptimize(write(DevNull(), out.data(), out.size()));
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_TextArt)
    ->ArgNames({"cols", "rows"})
    ->Args({80, 24})
    ->Args({120, 40})
    ->Args({400, 130})  // the largest grid, 320x120: a dot a pixel
    ->Unit(benchmark::kMicrosecond);

}  // namespace
