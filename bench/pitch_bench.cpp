// SPDX-License-Identifier: MIT
#include "bench/pitch_bench.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <tuple>
#include <vector>

#include "core/analysis_state.h"
#include "core/numeric.h"
#include "signal/conditioning.h"
#include "spectrum/estimate.h"
#include "spectrum/fft.h"
#include "spectrum/music.h"
#include "spectrum/peak.h"

namespace {

constexpr int32_t kN = 4096;
constexpr long double kRate = kN / 0.2485L;

// One pass of N = 4096 over the levels (sample steps around 128), band low..high hertz.
void Pass(const std::vector<long double>& x, int16_t low, int16_t high) {
  AnalysisRecord& st = AnalysisState;
  // Its own buffer: the table may be printed when no benchmark before it sized one.
  if (st.SampleBuffer.size() < static_cast<size_t>(kN)) st.SampleBuffer.resize(kN);
  for (int32_t i = 0; i < kN; ++i) {
    const long double v = std::nearbyint(128.0L + x[static_cast<size_t>(i)]);
    st.SampleBuffer[static_cast<size_t>(i)] =
        ByteToSample(static_cast<uint8_t>(std::clamp(v, 0.0L, 255.0L)));
  }
  st.NumSamples = kN;
  st.NumStages = 12;
  st.RecordSpan = 0.2485f;
  st.DataSkips = 1;
  st.OffsetSamples = 0;
  st.FftKind = 1;
  st.MinFreqHz = low;
  st.MaxFreqHz = high;
  st.MinBin = static_cast<int16_t>(RoundToInt(low * static_cast<long double>(st.RecordSpan)));
  st.MaxBin = static_cast<int16_t>(RoundToInt(high * static_cast<long double>(st.RecordSpan)));
  ConditionSamples();
  ComputeFft();
  FindPeak();
}

// Harmonics of f with amplitudes amplitude(h) below half the rate, each by a rotating phasor,
// times envelope(i), scaled to peak at level.
std::vector<long double> Tone(long double f, long double phase,
                              const std::function<long double(int32_t)>& amplitude,
                              const std::function<long double(int32_t)>& envelope,
                              long double level) {
  std::vector<long double> x(kN, 0.0L);
  for (int32_t h = 1; h * f < kRate / 2; ++h) {
    const long double a = amplitude(h);
    if (a == 0.0L) continue;
    const std::complex<long double> step = std::polar(1.0L, 2 * kPi * h * f / kRate);
    std::complex<long double> z = std::polar(a, phase * h);
    for (int32_t i = 0; i < kN; ++i, z *= step) x[static_cast<size_t>(i)] += z.imag();
  }
  long double most = 0.0L;
  for (int32_t i = 0; i < kN; ++i) {
    x[static_cast<size_t>(i)] *= envelope(i);
    most = std::max(most, std::fabs(x[static_cast<size_t>(i)]));
  }
  for (long double& v : x) v *= level / most;
  return x;
}

long double Cents(long double hz, long double truth) { return 1200.0L * std::log2(hz / truth); }

struct Figures {
  std::vector<long double> cents;  // |cents| of each found
  int octave = 0;                  // 600 cents or more off
  int none = 0;                    // no pitch where there is one
  void Add(bool found, long double hz, long double truth) {
    if (!found) {
      ++none;
      return;
    }
    const long double c = std::fabs(Cents(hz, truth));
    cents.push_back(c);
    if (c >= 600.0L) ++octave;
  }
  long double Median() const {
    if (cents.empty()) return 0.0L;
    std::vector<long double> s = cents;
    std::nth_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(s.size() / 2), s.end());
    return s[s.size() / 2];
  }
  long double Most() const {
    return cents.empty() ? 0.0L : *std::max_element(cents.begin(), cents.end());
  }
  size_t Within(long double limit) const {
    return static_cast<size_t>(std::count_if(cents.begin(), cents.end(),
                                             [&](long double c) { return c <= limit; }));
  }
};

}  // namespace

bool PrintPitchTable() {
  const auto one = [](int32_t) { return 1.0L; };
  struct Kind {
    const char* name;
    std::function<long double(int32_t)> amplitude;
    std::function<long double(int32_t)> envelope;
  };
  const Kind kinds[] = {
      {"sawtooth", [](int32_t h) { return 1.0L / h; }, one},
      {"square", [](int32_t h) { return h % 2 ? 1.0L / h : 0.0L; }, one},
      {"missing fundamental", [](int32_t h) { return h == 1 ? 0.0L : 1.0L / h; }, one},
      {"weak fundamental (-20 dB)", [](int32_t h) { return h == 1 ? 0.1L : 1.0L / h; }, one},
      {"plucked at 0.45, decaying",
       [](int32_t h) {
         return std::fabs(std::sin(h * kPi * 0.45L)) / (h * h) * (h == 1 ? 0.2L : 1.0L);
       },
       [](int32_t i) { return std::exp(-i / kRate / 0.4L); }},
  };
  // 48 frequencies a quarter tone apart from 55 Hz up to 2000 Hz, two phases, two levels.
  std::vector<long double> frequencies;
  for (long double f = 55.0L; f <= 2000.0L; f *= std::exp2(1.0L / 8)) frequencies.push_back(f);
  const long double phases[] = {0.3L, 2.1L};
  const long double levels[] = {120.0L, 13.0L};  // -0.6 and -20 dBFS
  bool met = true;
  std::printf("\nNotes and pitch, N = 4096 at the system's rate, 8-bit samples: |cents| from the "
              "truth, median / largest, octave errors, no pitch found\n");
  std::printf("  %-34s %6s %18s %8s %6s %s\n", "tones", "count", "median / largest", "octave",
              "none", "target");
  const auto row = [&](const char* what, const Figures& f, size_t count, const char* target,
                       bool ok) {
    std::printf("  %-34s %6zu %8.4Lf / %-8.4Lf %6d %6d   %s %s\n", what, count, f.Median(),
                f.Most(), f.octave, f.none, target, ok ? "met" : "NOT met");
    met = met && ok;
  };
  // Pure tones: the estimate and the pitch, 0.1 cent above 250 Hz, 0.015 Hz below.
  Figures estimate, pitch;
  long double worst_low_hz = 0.0L;
  long double worst_high_cents = 0.0L;
  size_t pure = 0;
  for (long double f = 20.0L; f <= 4000.0L; f *= std::exp2(1.0L / 16)) {
    for (const long double phase : phases) {
      for (const long double level : levels) {
        Pass(Tone(f, phase, [](int32_t h) { return h == 1 ? 1.0L : 0.0L; }, one, level), 10, 8000);
        const long double e = EstimatePeakHz(AnalysisState.PeakBin);
        const PitchFound p = EstimatePitch();
        estimate.Add(true, e, f);
        pitch.Add(p.found, p.hz, f);
        if (f < 250.0L) {
          worst_low_hz =
              std::max({worst_low_hz, std::fabs(e - f), p.found ? std::fabs(p.hz - f) : 1.0L});
        } else {
          worst_high_cents = std::max({worst_high_cents, std::fabs(Cents(e, f)),
                                       p.found ? std::fabs(Cents(p.hz, f)) : 1.0L});
        }
        ++pure;
      }
    }
  }
  const bool pure_met = worst_low_hz < 0.015L && worst_high_cents < 0.1L;
  row("pure 20-4000 Hz, the estimate", estimate, pure, "0.1 cent / 0.015 Hz,", pure_met);
  row("pure 20-4000 Hz, the pitch", pitch, pure, "the same,",
      pure_met && pitch.octave == 0 && pitch.none == 0);
  std::printf("  (pure: largest %.4Lf Hz below 250 Hz, %.4Lf cent above)\n", worst_low_hz,
              worst_high_cents);
  for (const Kind& kind : kinds) {
    Figures f;
    size_t count = 0;
    for (const long double hz : frequencies) {
      for (const long double phase : phases) {
        for (const long double level : levels) {
          Pass(Tone(hz, phase, kind.amplitude, kind.envelope, level), 30, 2100);
          const PitchFound p = EstimatePitch();
          f.Add(p.found, p.hz, hz);
          ++count;
        }
      }
    }
    const bool ok = f.octave == 0 && f.none == 0 && f.Most() <= 1.0L;
    row(kind.name, f, count, "1 cent, no octave error", ok);
  }
  // Vowel-like glides (formants at 700, 1220 and 2600 Hz): the fundamental holds f0 for half a
  // second, rises an octave in `rise` seconds and holds 2 f0; windows every 1024 samples, the
  // truth at the window's middle, band 60..1200 Hz as the tuner's.
  Figures glide, steady;
  size_t windows = 0;
  for (const long double f0 : {90.0L, 120.0L, 200.0L, 300.0L}) {
    for (const long double rise : {2.0L, 4.0L}) {
      const auto samples = static_cast<int32_t>((1.0L + rise) * kRate);
      std::vector<long double> truth(static_cast<size_t>(samples)), x(truth.size(), 0.0L);
      long double phase = 0.0L;
      std::vector<long double> phases(truth.size());
      for (int32_t i = 0; i < samples; ++i) {
        const long double t = i / kRate;
        const long double f = t < 0.5L ? f0 : t < 0.5L + rise ? f0 * std::exp2((t - 0.5L) / rise)
                                                              : 2 * f0;
        truth[static_cast<size_t>(i)] = f;
        phases[static_cast<size_t>(i)] = phase;
        phase += 2 * kPi * f / kRate;
      }
      for (int32_t h = 1; h * f0 < kRate / 2; ++h) {
        for (int32_t i = 0; i < samples; ++i) {
          const long double fh = h * truth[static_cast<size_t>(i)];
          if (fh >= kRate / 2) continue;
          long double a = 0.0L;
          for (const auto& [formant, width, level] :
               {std::tuple{700.0L, 110.0L, 1.0L}, {1220.0L, 120.0L, 0.5L},
                {2600.0L, 160.0L, 0.25L}})
            a += level / (1 + (fh - formant) * (fh - formant) / (width * width));
          x[static_cast<size_t>(i)] += a * std::sin(h * phases[static_cast<size_t>(i)]);
        }
      }
      long double most = 0.0L;
      for (const long double v : x) most = std::max(most, std::fabs(v));
      for (int32_t start = 0; start + kN <= samples; start += 1024) {
        std::vector<long double> window(kN);
        for (int32_t i = 0; i < kN; ++i)
          window[static_cast<size_t>(i)] = x[static_cast<size_t>(start + i)] * 90.0L / most;
        Pass(window, 60, 1200);
        const PitchFound p = EstimatePitch();
        const long double f = truth[static_cast<size_t>(start + kN / 2)];
        glide.Add(p.found, p.hz, f);
        if (truth[static_cast<size_t>(start)] == truth[static_cast<size_t>(start + kN - 1)])
          steady.Add(p.found, p.hz, f);
        ++windows;
      }
    }
  }
  const size_t near = glide.Within(50.0L);
  std::printf("  %-34s %6zu %5.1f%% within 50 cents, %d octave errors, %d without a pitch   "
              "target 90%% %s\n", "vowel-like glides, every window", windows,
              100.0 * static_cast<double>(near) / static_cast<double>(windows), glide.octave,
              glide.none, near * 10 >= windows * 9 ? "met" : "NOT met");
  met = met && near * 10 >= windows * 9;
  const bool steady_ok = steady.octave == 0 && steady.none == 0;
  row("vowel-like glides, steady windows", steady, steady.cents.size() + steady.none,
      "no octave error", steady_ok);
  return met;
}
