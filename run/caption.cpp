// SPDX-License-Identifier: MIT
#include "run/caption.h"

#include "core/analysis_state.h"
#include "run/pass_cycle.h"
#include "run/summary.h"
#include "spectrum/estimate.h"

namespace {

// The name without its folders: the row is short, and the folder is where the user is.
std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Band(const CaptionFacts& f) {
  return std::to_string(f.band_low) + ".." + std::to_string(f.band_high) + " Hz";
}

}  // namespace

std::string FormatCaption(const CaptionFacts& f) {
  std::string text = f.found ? std::string(f.estimate) + " Hz (bin " + std::to_string(f.bin) + ")"
                             : "no peak in " + Band(f);
  text += "  ";
  text += f.file.empty() ? std::string_view("standard input") : BaseName(f.file);
  text += "  N " + std::to_string(f.samples);
  if (f.skips != 1) text += "  skips " + std::to_string(f.skips);
  if (f.offset != 0) text += "  offset " + std::to_string(f.offset);
  if (f.squared) text += "  squared";
  if (f.found) text += "  " + Band(f);
  if (!f.keys.empty()) {
    text += "   ";
    text += f.keys;
  }
  return text;
}

std::string PassCaption() {
  const AnalysisRecord& a = AnalysisState;
  const PeakFound peak = LastPeak();
  const std::string estimate =
      peak.found ? FormatEstimate(EstimatePeakHz(peak.bin), a.RecordSpan) : std::string();
  return FormatCaption({peak.found, peak.bin, estimate, a.DataFileName.data(), a.NumSamples,
                        a.DataSkips, a.OffsetSamples, a.FftKind == 0, a.MinFreqHz, a.MaxFreqHz,
                        kPassKeys});
}
