// SPDX-License-Identifier: MIT
#include "run/caption.h"

#include <cstdio>

#include "core/analysis_state.h"
#include "core/safe_text.h"
#include "platform/present/caption.h"
#include "platform/present/decimal.h"
#include "run/pass_cycle.h"
#include "run/summary.h"
#include "spectrum/estimate.h"
#include "spectrum/level.h"

namespace {

// The name without its folders: the row is short, and the folder is where the user is.
std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void AppendBand(const CaptionFacts& f, std::string& out) {
  AppendNumber(out, f.band_low);
  out += "..";
  AppendNumber(out, f.band_high);
  out += " Hz";
}

}  // namespace

void FormatCaption(const CaptionFacts& f, std::string& out) {
  out.clear();
  if (f.found) {
    out += f.estimate;
    out += " Hz (bin ";
    AppendNumber(out, f.bin);
    out += ')';
    if (!f.level.empty()) {
      out += "  ";
      out += f.level;
    }
  } else {
    out += "no peak in ";
    AppendBand(f, out);
  }
  // The note joins the estimate; beside the level it stands apart as the level does.
  if (f.found && !f.level.empty() && f.music.starts_with(' ') && !f.music.starts_with("  "))
    out += ' ';
  out += f.music;
  if (!f.time.empty()) {
    out += "  at ";
    out += f.time;
  }
  out += "  ";
  if (f.file.empty()) {
    out += "standard input";
  } else {
    // Made safe here, so that no name can hold the marks.
    out += kCaptionName;
    AppendSafeText(out, BaseName(f.file));
    out += kCaptionName;
  }
  out += "  N ";
  AppendNumber(out, f.samples);
  if (f.skips != 1) {
    out += "  skips ";
    AppendNumber(out, f.skips);
  }
  if (f.offset != 0) {
    out += "  offset ";
    AppendNumber(out, f.offset);
  }
  if (f.squared) out += "  squared";
  if (f.found) {
    out += "  ";
    AppendBand(f, out);
  }
  if (!f.keys.empty()) {
    out += kCaptionKeys;
    out += "   ";
    out += f.keys;
  }
}

std::string FormatLevel(float magnitude, bool squared) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1Lf dB", LevelDb(magnitude, squared));
  return text;
}

std::string MusicCaption(const MusicOptions& options, const MusicResult& music, bool found,
                         long double estimate_hz, float record_span) {
  std::string text;
  if (options.notes && found) text += " " + NoteText(estimate_hz, options.a4);
  if (options.peaks > 0) {
    text += "  peaks";
    for (const long double hz : music.peaks_hz) {
      text += " " + FormatEstimate(hz, record_span);
      if (options.notes) text += " [" + NoteText(hz, options.a4) + "]";
    }
    if (music.peaks_hz.empty()) text += " none";
  }
  if (options.pitch) {
    text += "  pitch ";
    if (music.pitch.found) {
      text += FormatEstimate(music.pitch.hz, record_span) + " Hz";
      if (options.notes) text += " " + NoteText(music.pitch.hz, options.a4);
    } else {
      text += "none";
    }
  }
  return text;
}

std::string_view PassCaption() {
  static std::string caption;
  const AnalysisRecord& st = AnalysisState;
  const PeakFound peak = LastPeak();
  const long double estimate_hz = peak.found ? EstimatePeakHz(peak.bin) : 0.0L;
  const std::string estimate =
      peak.found ? FormatEstimate(estimate_hz, st.RecordSpan) : std::string();
  const std::string level =
      peak.found ? FormatLevel(st.PeakMagnitude, st.FftKind == 0) : std::string();
  const std::string music =
      MusicAsked() ? MusicCaption(Music(), PassMusic(), peak.found, estimate_hz, st.RecordSpan)
                   : std::string();
  FormatCaption({peak.found, peak.bin, estimate, {}, st.DataFileName.data(), st.NumSamples,
                 st.DataSkips, st.OffsetSamples, st.FftKind == 0, st.MinFreqHz, st.MaxFreqHz,
                 kPassKeys, level, music},
                caption);
  return caption;
}
