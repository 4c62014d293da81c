// SPDX-License-Identifier: MIT
// Which first bytes make a file a sound file. Only a file whose header names a container is
// handed to the decoder: a headerless file is raw samples whatever its name or its first
// bytes by chance (libsndfile alone would open a headerless ".au" as 8 kHz mu-law, and raw
// bytes that start FF F3 as MPEG).
#pragma once

#include <cstddef>
#include <cstdint>

// The container a file's first bytes announce.
enum class SoundContainer {
  kNone,   // raw samples
  kWav,    // "RIFF" or "RIFX" ... "WAVE"
  kRf64,   // "RF64" ... "WAVE"
  kAiff,   // "FORM" ... "AIFF" or "AIFC" (and the other IFF sound forms)
  kFlac,   // "fLaC"
  kOgg,    // "OggS"
  kAu,     // ".snd"
  kCaf,    // "caff"
  kId3,    // "ID3": a tag, then MPEG audio (or another container)
  kMpeg,   // two consecutive valid MPEG audio frame headers
};

// How many first bytes SoundContainerOf needs at most: the longest MPEG frame and the next
// frame's header.
inline constexpr size_t kSoundHeaderBytes = 4096;

// The container that the first size bytes of a file announce (size may be less than
// kSoundHeaderBytes for a short file).
SoundContainer SoundContainerOf(const uint8_t* head, size_t size);

// The length in bytes of the MPEG audio frame whose header starts at head, or 0 when the four
// bytes are no valid frame header (free bit rate and the reserved values are not).
size_t MpegFrameLength(const uint8_t* head);
