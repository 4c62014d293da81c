// SPDX-License-Identifier: MIT
// The one record every step of a pass works on. It lives for the whole run and no pass
// clears it: a field keeps the previous pass's value until a step overwrites it.
#pragma once

#include <array>
#include <cstdint>

constexpr int kSampleBufferSize = 28001;  // indices 0..28000
constexpr int kArraySize = 4097;          // indices 0..4096
// The longest console line input, in characters: a UTF-8 character counts once, whatever its
// length. The file name is the whole line, so its field holds the longest line of the longest
// characters (a lead byte announces at most three continuation bytes).
constexpr int kLineMaxChars = 126;
constexpr int kLineMaxBytes = 4 * kLineMaxChars;

struct AnalysisRecord {
  // Settings typed at the dialog and the values derived from them.
  int16_t NumSamples;     // N, samples transformed (offered: 4096, 2048, 1024)
  int16_t NumStages;      // FFT stages, RoundToInt(ln N / ln 2)
  float RecordSpan;       // T in seconds covered by the N samples; bin k is k / T hertz
  int16_t DataSkips;      // buffer bytes between successive samples (offered: 1..4)
  int16_t OffsetSamples;  // buffer index of the first sample
  char FftKindAnswer;     // first character of the kind answer; 13 for an empty line
  int16_t FftKind;        // 1 normal, 0 squared
  int16_t RangeLowHz;     // printed frequency range, lower end
  int16_t RangeHighHz;    // printed frequency range, upper end
  int16_t MinFreqHz;      // band of interest as typed, hertz
  int16_t MaxFreqHz;
  int16_t MinBin;         // band of interest in bins
  int16_t MaxBin;
  std::array<char, kLineMaxBytes + 1> DataFileName;  // whole answer line, NUL-terminated

  // Buffers.
  std::array<uint8_t, kSampleBufferSize> SampleBuffer;  // raw file bytes, 128 = zero level
  // Aligned for the vector code of the conditioning, the transform and the magnitudes.
  alignas(64) std::array<float, kArraySize> RealPart;  // conditioned samples, then the bit-reversed spectrum
  alignas(64) std::array<float, kArraySize> ImagPart;

  // Results.
  float BinMagnitude;   // magnitude of the bin last asked for through MagnitudeAt
  float PeakMagnitude;  // largest magnitude of the band
  int16_t PeakBin;      // bin of PeakMagnitude; hertz once the label is drawn
};

extern AnalysisRecord AnalysisState;

// Moves on whenever RealPart or ImagPart may have been written: the steps that write them say
// so, and so must anything else that writes them directly. What is kept from the arrays (the
// band's magnitudes) serves only while it stands still.
extern uint64_t arrays_version;
inline void NoteArraysWritten() { ++arrays_version; }

// Start-up contents: every byte of SampleBuffer 128, everything else zero (the arrays are
// written).
void ResetAnalysisState();
