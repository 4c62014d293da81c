// SPDX-License-Identifier: MIT
// The line shown with the results screen (below an inline frame, or as the window's title):
// the precise peak, its bin, the file, the settings and the keys, for example
//   438.63 Hz (bin 109)  -6.0 dB  tones.u8  N 4096  0..2000 Hz   Enter: next pass  Ctrl+C: end
// (with --notes, --peaks and --pitch their results after the level:
//   438.63 Hz (bin 109)  -6.0 dB  A4 -4.1 cents  peaks 438.63 [A4 -4.1 cents]  pitch none ...)
// or, when no bin of the band is above zero,
//   no peak in 0..2000 Hz  tones.u8  N 4096   Enter: next pass  Ctrl+C: end
// A caller that shows frame after frame (a stream) gives each its time, after the peak.
// The caption carries the marks of platform/present/caption.h: a row narrower than it
// shortens the file's name first and keeps the keys.
#pragma once

#include <string>
#include <string_view>

#include "run/music.h"

struct CaptionFacts {
  bool found;                // a bin of the band had a magnitude above zero
  int bin;                   // the peak's bin, when found
  std::string_view estimate; // the peak's frequency in hertz as written, when found
  std::string_view time;     // where in the stream the frame stands ("12.35 s"); empty: none
  std::string_view file;     // the sample file as typed; empty: standard input
  int samples;               // N
  int skips;                 // shown when not 1
  int offset;                // shown when not 0
  bool squared;              // shown when set
  int band_low, band_high;   // the band as typed, hertz
  std::string_view keys;     // what the keys do now
  std::string_view level;    // the peak's level ("-6.0 dB"), when found; empty: none shown
  std::string_view music = {};  // MusicCaption's text, after the level
};
// Writes the caption into out (its old text replaced), so that a caller that keeps out
// allocates only while the caption outgrows it.
void FormatCaption(const CaptionFacts& facts, std::string& out);

// The peak's level as the caption shows it: "-6.0 dB" (spectrum/level.h).
std::string FormatLevel(float magnitude, bool squared);

// What --notes, --peaks and --pitch found, for the line: " A4 -4.1 cents" after the estimate,
// "  peaks 438.63 247.50" (each with its note in brackets with --notes), "  pitch 219.32 Hz"
// (and its note) or "  pitch none"; empty when none is asked for.
std::string MusicCaption(const MusicOptions& options, const MusicResult& music, bool found,
                         long double estimate_hz, float record_span);

// The keys at the key wait of the dialog's passes.
inline constexpr std::string_view kPassKeys = "Enter: next pass  Ctrl+C: end";

// The caption of the pass just run, from the record, its peak and its estimate; valid until
// the next call.
std::string_view PassCaption();
