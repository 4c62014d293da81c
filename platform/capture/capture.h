// SPDX-License-Identifier: MIT
// The sound input: a source of the sound server (PulseAudio, or PipeWire through
// pipewire-pulse) recorded in a thread of its own and turned into the system's samples,
// resampled to 4096 / 0.2485 a second as a sound file is. libpulse-simple lives in a module
// opened only here, so that a run that does not capture maps no libpulse and runs where it is
// not installed.
//
// libpulse-simple has only a blocking read and no descriptor to poll: the thread reads into a
// ring buffer, and the reader waits on a descriptor that the thread makes readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SoundInput {
 public:
  // Starts recording device (empty: the server's default source). nullptr, with reason set,
  // when the module or libpulse is missing, or the server or the source cannot be had.
  static std::unique_ptr<SoundInput> Open(const std::string& device, std::string& reason);
  virtual ~SoundInput() = default;

  // Appends the system's samples that have come since the last call, without waiting.
  // false, with reason set, once the recording has failed (the server went away).
  virtual bool Take(std::vector<uint8_t>& out, std::string& reason) = 0;
  // Readable when Take may give something.
  virtual int WaitFd() const = 0;
  // Samples lost since the last call, to be told: dropped by the server (seen as samples
  // missing from the stream's rate) or finding no room in the ring buffer.
  virtual int64_t TakeLost() = 0;
};

// Capture as the thread sees it: samples in blocks, mono floats at kCaptureRate.
inline constexpr int kCaptureRate = 48000;
// The ring buffer's room: this many seconds of the server's samples.
inline constexpr int kRingSeconds = 4;

// A single-producer, single-consumer ring of float samples: Push never blocks, and what does
// not fit is counted as lost (never overwriting samples not yet taken).
class SampleRing {
 public:
  explicit SampleRing(size_t capacity) : data_(capacity) {}
  // Pushes what fits; returns how many samples did not.
  size_t Push(const float* samples, size_t count);
  // Moves out up to max samples, oldest first; returns the count.
  size_t Pop(float* out, size_t max);
  size_t Size() const { return size_; }

 private:
  std::vector<float> data_;
  size_t head_ = 0;  // the oldest sample
  size_t size_ = 0;
};
