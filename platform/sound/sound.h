// SPDX-License-Identifier: MIT
// Sound in any format and at any rate turned into the system's samples at 4096 / 0.2485 a
// second: 32-bit floats x at full depth (1.0 full scale), or as bytes round(128 + 128x). The decoding (libsndfile) and the resampling (libsoxr)
// live in a module opened on first use, so that a run which reads only raw samples never maps
// either library; where the module or a library it needs is missing, Create and Open fail
// with a reason that says so. The containers libsndfile does not read are decoded by FFmpeg's
// libraries in a module of their own (package specan-ffmpeg), opened only for such a file.
//
// Both classes are streams: the resampler for samples that arrive as they are recorded (a
// sound server), the stream for a sound file read from any point onwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class SoundContainer;  // platform/sound/sound_header.h

// The system's own sample rate: 4096 samples in 0.2485 seconds, 16482.897... a second.
inline constexpr long double kSystemRate = 4096.0L / 0.2485L;

// The byte of a sample x for whoever needs bytes (--depth 8): round(128 + 128x), ties to even,
// clipped to 0..255, without dither; NaN gives 0.
uint8_t SampleByte(float x);

// Mono samples at any rate in, the system's samples out: resampled to kSystemRate with libsoxr
// at SOXR_HQ, each the resampler's 32-bit float. The output lags the input by the filter's
// delay; Finish releases the rest.
class SoundResampler {
 public:
  // A resampler for input_rate samples a second (positive, finite); nullptr, with reason set,
  // when the sound module cannot be loaded or libsoxr refuses the rate.
  static std::unique_ptr<SoundResampler> Create(double input_rate, std::string& reason);
  // The same to output_rate samples a second instead of kSystemRate.
  static std::unique_ptr<SoundResampler> Create(double input_rate, double output_rate,
                                                std::string& reason);
  ~SoundResampler();
  SoundResampler(const SoundResampler&) = delete;
  SoundResampler& operator=(const SoundResampler&) = delete;

  // Takes count samples (x in [-1, 1) full scale) and appends to out the samples they
  // complete, in order.
  void Push(const float* samples, size_t count, std::vector<float>& out);
  // Ends the input and appends the samples still held. Push and Finish after it append
  // nothing.
  void Finish(std::vector<float>& out);

 private:
  explicit SoundResampler(void* state) : state_(state) {}
  void* state_;  // the module's resampler
};

// What a sound file holds, as its header says.
struct SoundFormat {
  std::string name;  // the container and encoding for the summary: "WAV", "FLAC", "Ogg Vorbis"
  double rate;       // the file's frames a second
  int channels;
  int64_t frames;    // the file's length in frames; -1 not known (a stream)
  bool cut = false;  // the header says the sound goes on beyond the file's end
  // -1 when not known.
  double Seconds() const {
    if (frames < 0) return -1.0;
    return rate > 0 ? static_cast<double>(frames) / rate : 0.0;
  }
};

// What a pass could not hear, as the stream tells it over the samples read since the last
// Seek; the caller words it (SoundWarningTexts) and writes it.
struct SoundWarnings {
  bool resampled_away = false;   // resampling removed more of the sound's power than it kept
  bool channels_cancel = false;  // the channels' mean holds below 1% of their mean power
  bool damaged = false;          // decoding ended at damage or a cut before the file's end
  double ended_seconds = 0.0;    // where, in the recording
  double output_rate = 0.0;      // the rate resampled to (0: the system's)
};
// The warnings' words, without the program's name, one a line: "NAME ...".
std::vector<std::string> SoundWarningTexts(const SoundWarnings& warnings,
                                           const std::string& name);

// A sound file read as the system's samples: decoded, its channels averaged (or one of them
// taken), and resampled as SoundResampler does, so that the samples are those of one
// conversion of the whole recording.
// Only what is read is decoded: a seek goes to the point in the file and decodes from a little
// before it, dropping the resampler's settling.
class SoundStream {
 public:
  // The outcome of Open. sound false: no container's header starts the file, or it is not a
  // regular file (a FIFO, a device, standard input), and it is to be read as raw samples; its
  // read position is where it was. sound true: stream is set, or nullptr with reason saying
  // why the file cannot be decoded (a malformed header, an unsupported encoding, the module
  // missing).
  struct Opened {
    bool sound;
    std::unique_ptr<SoundStream> stream;
    std::string reason;
    std::vector<uint8_t> head;  // OpenStream, sound false: the stream's first bytes, read
  };
  // Opens the file behind handle (from FileOpen). The handle stays the caller's: it must stay
  // open while the stream lives, and the caller closes it afterwards. channel 0 mixes the
  // channels by their mean, 1 takes the first; one beyond the file's channels is for the
  // caller to refuse (ChannelMissing).
  static Opened Open(int handle, int channel = 0);
  // A stream (a pipe, a FIFO, standard input) that starts with a container's header, decoded
  // as it is read, from its beginning on, and never again; its length is not known before its
  // end. Reads the first kSoundHeaderBytes bytes (fewer at the stream's end) to see: without a
  // header they are given back in head, to be read as raw samples before the rest. await,
  // when given, is called before every read, to wait until handle is readable.
  static Opened OpenStream(int handle, int channel = 0, void (*await)(int) = nullptr);
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  const SoundFormat& Format() const { return format_; }
  // The channel asked for is not in the file: reads give the mix.
  bool ChannelMissing() const;
  // Decoded from a stream: Seek goes forward from the beginning only, once.
  bool IsStream() const;
  // The length of the whole recording in the system's samples; INT64_MAX when not known (a
  // stream).
  int64_t Length() const;

  // Makes the next Read start at sample index of the system's samples (0: the beginning).
  // False, with reason set, when the decoder fails; at or past Length, Read gives nothing.
  bool Seek(int64_t index, std::string& reason);

  // Reads the recording at its own rate, not resampled: each decoded sample (the channels'
  // mix, or the channel asked for) as it is; Length, Seek and Read then count the file's
  // frames. Called before the first Read.
  void ReadAtOwnRate();
  // Resamples to numerator / denominator samples a second (both above 0) instead of the
  // system's rate; Length, Seek and Read then count those samples. Called before the first
  // Read.
  void ResampleTo(int64_t numerator, int64_t denominator);

  // Reads up to size of the next samples; count 0 is the end of the recording. A truncated or
  // damaged file ends where what decodes ends (Warnings says so); failed (reason set) when
  // nothing of the file decodes at all.
  struct ReadResult {
    size_t count;
    bool failed;
    std::string reason;
  };
  ReadResult Read(float* buffer, size_t size);

  SoundWarnings Warnings() const;
  // The seconds of the recording decoded so far since the last Seek, from its beginning.
  double DecodedSeconds() const;

 private:
  SoundStream() = default;
  // The frames to decode a call for the next wanted samples.
  size_t ChunkFrames(size_t wanted) const;
  struct State;
  static Opened OpenDecoder(std::unique_ptr<State> state, SoundContainer container,
                            const uint8_t* head, size_t size, int channel);
  SoundFormat format_;
  bool own_rate_ = false;
  int64_t output_numerator_ = 8192000;  // the output rate, the system's 4096 / 0.2485
  int64_t output_denominator_ = 497;
  std::unique_ptr<State> state_;
};
