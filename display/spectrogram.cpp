// SPDX-License-Identifier: MIT
#include "display/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/graphics/font8x8.h"
#include "platform/graphics/graphics.h"
#include "platform/os/share_out.h"
#include "spectrum/level.h"

namespace {

constexpr float kNone = -std::numeric_limits<float>::infinity();
constexpr Rgb kText{0xff, 0xff, 0xff};
constexpr Rgb kAxis{0xaa, 0xaa, 0xaa};
constexpr int kTickLength = 4;
// Labels stand at least this far apart, in pixels between their middles.
constexpr int kTimeLabelSpacing = 80;
constexpr int kFrequencyLabelSpacing = 40;
constexpr int kLogLabelSpacing = 12;

// The smallest of 1, 2, 5 times a power of ten (of minutes past steps of 20 s, when
// minutes is set) that cuts range into at most count steps.
long double RoundStep(long double range, int count, bool minutes) {
  const long double wanted = range / std::max(count, 1);
  if (minutes && wanted > 20.0L) return 60.0L * RoundStep(range / 60.0L, count, false);
  long double power = std::pow(10.0L, std::floor(std::log10(wanted)));
  for (;;) {
    for (const long double m : {1.0L, 2.0L, 5.0L}) {
      if (m * power >= wanted) return m * power;
    }
    power *= 10.0L;
  }
}

// Decimals a multiple of step needs: 0.5 one, 0.25 would be two (steps are 1, 2, 5 10^k).
int Decimals(long double step) {
  int d = 0;
  while (d < 9 && std::fabs(step * std::pow(10.0L, d) - std::nearbyint(step * std::pow(10.0L, d))) > 1e-6L)
    ++d;
  return d;
}

// value with decimals, trailing zeros of the fraction dropped.
std::string Trimmed(long double value, int decimals) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%.*Lf", decimals, value);
  size_t length = static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof text) - 1));
  if (std::memchr(text, '.', length) != nullptr) {
    while (text[length - 1] == '0') --length;
    if (text[length - 1] == '.') --length;
  }
  // A value rounded to zero from below.
  if (length == 2 && text[0] == '-' && text[1] == '0') return std::string(1, '0');
  return std::string(text, length);
}

std::string TimeLabel(long double seconds, int decimals, bool minutes) {
  if (!minutes) return Trimmed(seconds, decimals) + " s";
  // Whole units of the last decimal, so that 59.99... is never written as 60.
  const long double unit = std::pow(10.0L, decimals);
  const long long units = std::llround(seconds * unit);
  const long long per_minute = std::llround(60.0L * unit);
  const long long m = units / per_minute;
  const long double s = static_cast<long double>(units % per_minute) / unit;
  char text[64];
  std::snprintf(text, sizeof text, "%lld:%0*.*Lf", m, decimals > 0 ? decimals + 3 : 2, decimals, s);
  return text;
}

std::string FrequencyLabel(long double hz, long double step) {
  if (hz >= 1000.0L) return Trimmed(hz / 1000.0L, Decimals(step / 1000.0L)) + " kHz";
  return Trimmed(hz, Decimals(step)) + " Hz";
}

// What a pixel is drawn with; each canvas has its colours for them.
enum class Ink { kText, kAxis };

// An RGB picture: the map's colours, white text in the program's font, grey axes.
struct RgbCanvas {
  RgbPicture& p;
  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    uint8_t* at = &p.rgb[(static_cast<size_t>(y) * static_cast<size_t>(p.width) +
                          static_cast<size_t>(x)) * 3];
    at[0] = c.r;
    at[1] = c.g;
    at[2] = c.b;
  }
  void Level(int x, int y, int step) { Put(x, y, kLevelMap[static_cast<size_t>(step)]); }
  void Mark(int x, int y, Ink ink) { Put(x, y, ink == Ink::kText ? kText : kAxis); }
  void Write(int x, int y, const std::string& text) {
    for (const char ch : text) {
      const int code = static_cast<unsigned char>(ch);
      if (code >= kFontFirst && code <= kFontLast) {
        const Glyph& glyph = kFont8x8[static_cast<size_t>(code - kFontFirst)];
        for (int row = 0; row < 8; ++row) {
          for (int col = 0; col < 8; ++col) {
            if (glyph[static_cast<size_t>(row)] & (0x80 >> col)) Mark(x + col, y + row, Ink::kText);
          }
        }
      }
      x += 8;
    }
  }
};

// The graphics surface: the level colours above the system's 16, the texts through
// outtextxy (so that a presenter that reduces the frame writes them again at full size), the
// axes in light grey (colour 7, the RGB picture's grey).
struct SurfaceCanvas {
  void Level(int x, int y, int step) { putpixel(x, y, LevelColourIndex(step)); }
  void Mark(int x, int y, Ink ink) { putpixel(x, y, ink == Ink::kText ? kDrawColour : 7); }
  void Write(int x, int y, const std::string& text) { outtextxy(x, y, text.c_str()); }
};

int TextWidth(const std::string& text) { return 8 * static_cast<int>(text.size()); }

}  // namespace

int MapStep(float level_db) {
  if (!(level_db > kMapBottomDb)) return 0;
  const double share = (static_cast<double>(level_db) - kMapBottomDb) / (kMapTopDb - kMapBottomDb);
  return static_cast<int>(std::clamp(std::floor(share * kMapSteps), 0.0, kMapSteps - 1.0));
}

float StepLevelDb(int step) {
  return static_cast<float>(kMapBottomDb +
                            (step + 0.5) * (kMapTopDb - kMapBottomDb) / kMapSteps);
}

Spectrogram::Spectrogram(const SpectrogramShape& shape) : shape_(shape) {
  shape_.width = std::max(shape_.width, 1);
  shape_.height = std::max(shape_.height, 1);
  shape_.max_bin = std::max(shape_.max_bin, shape_.min_bin);
  if (shape_.scroll) {
    capacity_ = shape_.width;
  } else {
    const int64_t windows = std::max<int64_t>(shape_.windows, 1);
    per_column_ = (windows + shape_.width - 1) / shape_.width;
    capacity_ = (windows + per_column_ - 1) / per_column_;
  }
  // Bin k fills [k - 1/2, k + 1/2) of the axis. A log axis starts above 0 Hz: at bin 1/2
  // where the band holds bin 0.
  low_ = shape_.min_bin - 0.5L;
  high_ = shape_.max_bin + 0.5L;
  if (shape_.scale == FrequencyScale::kLog) low_ = std::max(low_, 0.5L);
  const int h = shape_.height;
  row_first_.resize(static_cast<size_t>(h));
  row_last_.resize(static_cast<size_t>(h));
  for (int r = 0; r < h; ++r) {
    // Row r from the bottom holds the bins whose cells meet [a, b).
    long double a, b;
    if (shape_.scale == FrequencyScale::kLog) {
      const long double ratio = std::log(high_ / low_);
      a = low_ * std::exp(ratio * r / h);
      b = low_ * std::exp(ratio * (r + 1) / h);
    } else {
      a = low_ + (high_ - low_) * r / h;
      b = low_ + (high_ - low_) * (r + 1) / h;
    }
    int64_t first = static_cast<int64_t>(std::floor(a - 0.5L)) + 1;
    int64_t last = static_cast<int64_t>(std::ceil(b + 0.5L)) - 1;
    first = std::clamp<int64_t>(first, shape_.min_bin, shape_.max_bin);
    last = std::clamp<int64_t>(last, first, shape_.max_bin);
    const size_t y = static_cast<size_t>(h - 1 - r);
    row_first_[y] = static_cast<int32_t>(first);
    row_last_[y] = static_cast<int32_t>(last);
  }
  current_.assign(static_cast<size_t>(shape_.max_bin - shape_.min_bin + 1), 0.0f);
  levels_.assign(static_cast<size_t>(capacity_) * static_cast<size_t>(h), kNone);
  magnitudes_.assign(static_cast<size_t>(capacity_), 0);
}

void Spectrogram::Add(std::span<const float> band) {
  const size_t n = std::min(band.size(), current_.size());
  for (size_t i = 0; i < n; ++i) current_[i] = std::max(current_[i], band[i]);
  if (++in_current_ == per_column_) Close();
}

void Spectrogram::AddMaximum(std::span<const float> maximum, int64_t windows) {
  const size_t n = std::min(maximum.size(), current_.size());
  for (size_t i = 0; i < n; ++i) current_[i] = std::max(current_[i], maximum[i]);
  in_current_ += windows;
  if (in_current_ >= per_column_) Close();
}

void ColumnMaximum(std::span<float> maximum, std::span<const float> band) {
  const size_t n = std::min(maximum.size(), band.size());
  for (size_t i = 0; i < n; ++i) maximum[i] = std::max(maximum[i], band[i]);
}

void Spectrogram::Finish(int threads) {
  if (in_current_ > 0) Close();
  // A share of at least 64 columns a thread.
  ShareOut(static_cast<int>(std::min<int64_t>(threads, capacity_ / 64 + 1)),
           static_cast<size_t>(capacity_),
           [this](size_t c) { ToLevels(static_cast<int64_t>(c)); });
}

void Spectrogram::ToLevels(int64_t column) {
  if (shape_.scroll || !magnitudes_[static_cast<size_t>(column)]) return;
  float* out = &levels_[static_cast<size_t>(column) * static_cast<size_t>(shape_.height)];
  for (int y = 0; y < shape_.height; ++y) out[y] = static_cast<float>(LevelDb(out[y], shape_.squared));
  magnitudes_[static_cast<size_t>(column)] = 0;
}

float Spectrogram::Level(int64_t column, int y) const {
  const float v = levels_[static_cast<size_t>(column) * static_cast<size_t>(shape_.height) +
                          static_cast<size_t>(y)];
  if (shape_.scroll || !magnitudes_[static_cast<size_t>(column)]) return v;
  return static_cast<float>(LevelDb(v, shape_.squared));
}

void Spectrogram::Close() {
  // A fixed picture's windows past its count join its last column.
  const int64_t column = shape_.scroll ? columns_ % capacity_ : std::min(columns_, capacity_ - 1);
  const bool first = !shape_.scroll && columns_ < capacity_;
  // Closed once already (past the count): the greater of its levels and the new ones.
  if (!shape_.scroll && !first) ToLevels(column);
  float* out = &levels_[static_cast<size_t>(column) * static_cast<size_t>(shape_.height)];
  for (int y = 0; y < shape_.height; ++y) {
    float m = 0.0f;
    for (int32_t k = row_first_[static_cast<size_t>(y)]; k <= row_last_[static_cast<size_t>(y)]; ++k)
      m = std::max(m, current_[static_cast<size_t>(k - shape_.min_bin)]);
    if (first) {
      out[y] = m;
      continue;
    }
    const float level = static_cast<float>(LevelDb(m, shape_.squared));
    out[y] = shape_.scroll ? level : std::max(out[y], level);
  }
  if (first) magnitudes_[static_cast<size_t>(column)] = 1;
  std::fill(current_.begin(), current_.end(), 0.0f);
  in_current_ = 0;
  if (shape_.scroll || columns_ < capacity_) ++columns_;
}

int64_t Spectrogram::ColumnAt(int x) const {
  if (x < 0 || x >= shape_.width) return -1;
  if (shape_.scroll) {
    // The newest column at the right edge.
    const int64_t column = columns_ - shape_.width + x;
    return column < 0 ? -1 : column % capacity_;
  }
  const int64_t column = static_cast<int64_t>(x) * capacity_ / shape_.width;
  return column < columns_ ? column : -1;
}

float Spectrogram::LevelAt(int x, int y) const {
  const int64_t column = ColumnAt(x);
  if (column < 0 || y < 0 || y >= shape_.height) return std::numeric_limits<float>::quiet_NaN();
  return Level(column, y);
}

int Spectrogram::StepAt(int x, int y) const {
  const float level = LevelAt(x, y);
  return std::isnan(level) ? -1 : MapStep(level);
}

long double Spectrogram::AxisStart() const {
  // Column c spans the middles of its windows, half a hop either side.
  const long double span = static_cast<long double>(per_column_) * shape_.hop_seconds;
  const long double first = shape_.first_seconds - shape_.hop_seconds / 2;
  if (shape_.scroll) return first + span * static_cast<long double>(columns_ - shape_.width);
  return first;
}

long double Spectrogram::AxisEnd() const {
  const long double span = static_cast<long double>(per_column_) * shape_.hop_seconds;
  return AxisStart() + span * static_cast<long double>(shape_.scroll ? shape_.width : capacity_);
}

long double Spectrogram::FrequencyPosition(long double hz) const {
  const long double u = hz * shape_.record_span;
  if (shape_.scale == FrequencyScale::kLog) {
    if (u <= 0) return -1;
    return std::log(u / low_) / std::log(high_ / low_) * shape_.height;
  }
  return (u - low_) / (high_ - low_) * shape_.height;
}

std::vector<PictureTick> Spectrogram::TimeTicks() const {
  std::vector<PictureTick> ticks;
  const long double t0 = AxisStart();
  const long double t1 = AxisEnd();
  if (!(t1 > t0)) return ticks;
  const bool minutes = t1 > 60.0L;
  const long double step = RoundStep(t1 - t0, shape_.width / kTimeLabelSpacing, minutes);
  const int decimals = Decimals(step);
  for (long double k = std::ceil(std::max(t0, 0.0L) / step); k * step <= t1; k += 1) {
    const long double v = k * step;
    const long double p = (v - t0) / (t1 - t0) * shape_.width;
    if (p < 0 || p >= shape_.width) continue;
    ticks.push_back({v, static_cast<int>(std::floor(p)), TimeLabel(v, decimals, minutes)});
  }
  return ticks;
}

std::vector<PictureTick> Spectrogram::FrequencyTicks() const {
  std::vector<PictureTick> ticks;
  const int h = shape_.height;
  const auto add = [&](long double hz, long double step) {
    const long double p = FrequencyPosition(hz);
    if (p < 0 || p >= h) return;
    const int y = h - 1 - static_cast<int>(std::floor(p));
    ticks.push_back({hz, y, FrequencyLabel(hz, step)});
  };
  const long double low_hz = low_ / shape_.record_span;
  const long double high_hz = high_ / shape_.record_span;
  if (shape_.scale == FrequencyScale::kLinear) {
    const long double step = RoundStep(high_hz - low_hz, std::max(h / kFrequencyLabelSpacing, 2), false);
    for (long double k = std::ceil(std::max(low_hz, 0.0L) / step); k * step <= high_hz; k += 1)
      add(k * step, step);
    return ticks;
  }
  // 1, 2 and 5 of every decade, each label clear of the one below it.
  int last_y = std::numeric_limits<int>::max();
  for (long double power = std::pow(10.0L, std::floor(std::log10(low_hz))); power <= high_hz;
       power *= 10.0L) {
    for (const long double m : {1.0L, 2.0L, 5.0L}) {
      const long double hz = m * power;
      const long double p = FrequencyPosition(hz);
      if (p < 0 || p >= h) continue;
      const int y = h - 1 - static_cast<int>(std::floor(p));
      if (last_y - y < kLogLabelSpacing) continue;
      ticks.push_back({hz, y, FrequencyLabel(hz, power)});
      last_y = y;
    }
  }
  return ticks;
}

std::vector<PictureTick> Spectrogram::LegendTicks() const {
  std::vector<PictureTick> ticks;
  const int h = shape_.height;
  const float step = h >= 120 ? 20.0f : h >= 60 ? 40.0f : 120.0f;
  for (float v = kMapTopDb; v >= kMapBottomDb; v -= step) {
    const double share = (kMapTopDb - v) / (kMapTopDb - kMapBottomDb);
    const int y = std::clamp(static_cast<int>(std::floor(share * h)), 0, h - 1);
    ticks.push_back({v, y, Trimmed(v, 0) + " dB"});
  }
  return ticks;
}

RgbPicture Spectrogram::Draw() const {
  RgbPicture picture;
  picture.width = kPictureLeft + shape_.width + kPictureRight;
  picture.height = kPictureTop + shape_.height + kPictureBelow;
  picture.rgb.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3);
  DrawInto(picture);
  return picture;
}

template <typename Canvas>
void Spectrogram::DrawOn(Canvas& p) const {
  const int w = shape_.width;
  const int h = shape_.height;
  for (int x = 0; x < w; ++x) {
    const int64_t column = ColumnAt(x);
    if (column < 0) continue;  // black: no window
    for (int y = 0; y < h; ++y) p.Level(kPictureLeft + x, kPictureTop + y, MapStep(Level(column, y)));
  }
  // The axes just outside the plot, the ticks outward.
  const int left = kPictureLeft - 1;
  const int bottom = kPictureTop + h;
  for (int y = kPictureTop; y <= bottom; ++y) p.Mark(left, y, Ink::kAxis);
  for (int x = left; x < kPictureLeft + w; ++x) p.Mark(x, bottom, Ink::kAxis);
  for (const PictureTick& t : TimeTicks()) {
    const int x = kPictureLeft + t.position;
    for (int d = 1; d <= kTickLength; ++d) p.Mark(x, bottom + d, Ink::kAxis);
    p.Write(x - TextWidth(t.label) / 2 + 1, bottom + kTickLength + 4, t.label);
  }
  for (const PictureTick& t : FrequencyTicks()) {
    const int y = kPictureTop + t.position;
    for (int d = 1; d <= kTickLength; ++d) p.Mark(left - d, y, Ink::kAxis);
    p.Write(left - kTickLength - 3 - TextWidth(t.label), y - 3, t.label);
  }
  // The legend: the map from its top (at the plot's top row) to its bottom.
  const int bar = kPictureLeft + w + kLegendGap;
  for (int y = 0; y < h; ++y) {
    const double level = kMapTopDb - (y + 0.5) / h * (kMapTopDb - kMapBottomDb);
    const int step = MapStep(static_cast<float>(level));
    for (int x = 0; x < kLegendWidth; ++x) p.Level(bar + x, kPictureTop + y, step);
  }
  for (const PictureTick& t : LegendTicks()) {
    const int y = kPictureTop + t.position;
    for (int d = 0; d < kTickLength; ++d) p.Mark(bar + kLegendWidth + d, y, Ink::kAxis);
    p.Write(bar + kLegendWidth + kTickLength + 3, y - 3, t.label);
  }
}

void Spectrogram::DrawInto(RgbPicture& picture) const {
  std::fill(picture.rgb.begin(), picture.rgb.end(), uint8_t{0});
  RgbCanvas canvas{picture};
  DrawOn(canvas);
}

void Spectrogram::DrawOnSurface() const {
  SurfaceCanvas canvas;
  DrawOn(canvas);
}
