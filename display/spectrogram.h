// SPDX-License-Identifier: MIT
// The sound over time: columns of the band's levels, one column the maximum of a run of
// windows bin by bin, frequency up, time across, the level a colour of a perceptually even
// map; with its axes and a legend bar, as an RGB picture or on the graphics surface.
//
// A fixed picture knows the number of windows beforehand and groups them in order,
// ceil(windows / width) a column, so that an hour fits its width and a short sound in it stays
// seen. A scrolling one (the live waterfall) takes one window a column and keeps the newest
// width columns, the newest at the right. Either holds one column of plot rows a column, never
// the windows themselves.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/level_map.h"

// The level's colour is kLevelMap's step: 0 the bottom of the level range, 255 its top.
constexpr float kMapTopDb = 0.0f;
constexpr float kMapBottomDb = -120.0f;
// The step of a level: floor((level - bottom) / (top - bottom) * 256), held to 0..255 (minus
// infinity, a magnitude of 0, is step 0).
int MapStep(float level_db);
// The middle of the levels a step stands for.
float StepLevelDb(int step);

enum class FrequencyScale { kLinear, kLog };

// Takes a window's band into the bin-by-bin maximum of a run of them, as a column takes it
// (a magnitude that is no number changes nothing).
void ColumnMaximum(std::span<float> maximum, std::span<const float> band);

struct SpectrogramShape {
  int width = 1280;           // the plot's columns
  int height = 480;           // the plot's rows
  bool scroll = false;        // the newest width columns, one window each; windows unused
  int64_t windows = 0;        // the windows of the whole picture (fixed)
  int32_t min_bin = 1;        // the band shown, bottom to top
  int32_t max_bin = 2048;
  float record_span = 0.2485f;  // T: bin k is k / T hertz
  bool squared = false;         // the level against a full-scale sine of this kind
  FrequencyScale scale = FrequencyScale::kLinear;
  long double first_seconds = 0.0L;  // the first window's middle, in the recording
  long double hop_seconds = 0.0L;    // from one window's middle to the next
};

// The picture's margins around the plot: the frequency labels left of it, the time labels
// below, the legend bar and its labels right.
constexpr int kPictureLeft = 80;
constexpr int kPictureTop = 12;
constexpr int kPictureBelow = 28;
constexpr int kPictureRight = 104;
constexpr int kLegendGap = 16;   // between the plot and the bar
constexpr int kLegendWidth = 16;
// The plot of a picture that fills the 640x480 surface with its margins.
constexpr int kWaterfallWidth = 640 - kPictureLeft - kPictureRight;
constexpr int kWaterfallHeight = 480 - kPictureTop - kPictureBelow;

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // row by row, 3 bytes a pixel
};

// A labelled round value of an axis: 1, 2 or 5 times a power of ten of its unit.
struct PictureTick {
  long double value;   // seconds, hertz or dB
  int position;        // pixels from the plot's left edge (time) or top edge (frequency, dB)
  std::string label;
};

class Spectrogram {
 public:
  explicit Spectrogram(const SpectrogramShape& shape);

  // The next window's band magnitudes, element i that of bin min_bin + i. A fixed picture
  // given more windows than it was made for adds them to its last column.
  void Add(std::span<const float> band);
  // The same for `windows` consecutive windows that lie in one column, given as their bands'
  // bin-by-bin maximum taken from 0 (ColumnMaximum): as Add of each in turn, since a column
  // keeps only that maximum.
  void AddMaximum(std::span<const float> maximum, int64_t windows);
  // Closes a column of fewer windows than the others (the end of a fixed picture), and turns
  // the columns' magnitudes into levels on up to threads threads (the same levels at any
  // count).
  void Finish(int threads = 1);

  int64_t WindowsPerColumn() const { return per_column_; }
  // The columns made so far.
  int64_t Columns() const { return columns_; }
  // The plot's colour step at pixel (x, y) of the plot, y 0 its top row; -1 where no window
  // came (drawn black).
  int StepAt(int x, int y) const;
  // The level of plot row y (0 the top) in the column shown at plot pixel x; NaN for none.
  float LevelAt(int x, int y) const;

  std::vector<PictureTick> TimeTicks() const;
  std::vector<PictureTick> FrequencyTicks() const;
  std::vector<PictureTick> LegendTicks() const;

  // The plot with its margins.
  RgbPicture Draw() const;
  // The same into a picture already sized kPictureLeft + width + kPictureRight by kPictureTop +
  // height + kPictureBelow (its pixels all written).
  void DrawInto(RgbPicture& picture) const;
  // The same on the graphics surface, from its top-left corner, after a start-up: the levels
  // in the surface's level colours (palette.h), the texts in colour 15, the axes in 7. A
  // shape of kWaterfallWidth x kWaterfallHeight fills the 640x480 surface.
  void DrawOnSurface() const;

 private:
  template <typename Canvas>
  void DrawOn(Canvas& canvas) const;
  void Close();
  long double AxisStart() const;  // seconds at the plot's left edge
  long double AxisEnd() const;
  long double FrequencyPosition(long double hz) const;  // rows from the bottom edge
  int64_t ColumnAt(int x) const;  // the stored column of plot pixel x, or -1
  float Level(int64_t column, int y) const;
  void ToLevels(int64_t column);

  SpectrogramShape shape_;
  int64_t per_column_ = 1;
  int64_t capacity_ = 0;       // the columns kept: width (scroll) or the fixed picture's
  long double low_ = 0;        // the band's edges in bins, the plot's bottom and top
  long double high_ = 0;
  std::vector<int32_t> row_first_;  // the bins of plot row y (0 the top)
  std::vector<int32_t> row_last_;
  std::vector<float> current_;      // the open column's maximum, bin by bin
  int64_t in_current_ = 0;          // windows in it
  std::vector<float> levels_;       // capacity_ columns of height levels, a ring when scrolling
  // Per column of a fixed picture: its levels_ still hold each row's magnitude, made levels at
  // the end, where threads share them, rather than one by one in the reader's order.
  std::vector<char> magnitudes_;
  int64_t columns_ = 0;
};
