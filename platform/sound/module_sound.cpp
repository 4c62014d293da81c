// SPDX-License-Identifier: MIT
// The sound module: libsndfile decodes, libsoxr resamples. The only symbol it exports is its
// entry.
#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/sound/sound_module.h"

namespace {

// Decoders may write to standard error themselves (mpg123: "Note: Illegal Audio-MPEG-Header"
// on a damaged frame, as it reads): around the calls into libsndfile that may print, descriptor
// 2 goes to /dev/null and comes back afterwards, so the program's own messages (a live run's
// progress line between reads) still reach standard error. Those calls are the open, the seek
// and the close, and the reads of MPEG audio only: libsndfile logs to a buffer of its own, and
// the libraries of its other codecs (FLAC, Vorbis, Opus) print nothing. The program occupies
// a closed descriptor 2 at its start, so what is swapped is never one of its files.
class QuietStderr {
 public:
  QuietStderr() {
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// ---- resampling ----

struct Resampler {
  soxr_t soxr;
  bool finished;
  std::vector<float> out;  // room for one call's output
};

void* ResamplerCreate(double input_rate, double output_rate, std::string& reason) {
  if (!(input_rate > 0.0) || !std::isfinite(input_rate)) {
    reason = "a sample rate of " + std::to_string(input_rate) + " Hz";
    return nullptr;
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(input_rate, output_rate, 1, &error, &io,
                            &quality, nullptr);
  if (error || !soxr) {
    reason = std::string("libsoxr: ") + (error ? error : "cannot resample");
    if (soxr) soxr_delete(soxr);
    return nullptr;
  }
  return new Resampler{soxr, false, {}};
}

// Feeds count samples (none: the end of the input) and appends all the output it gives.
void Process(Resampler& r, const float* samples, size_t count, std::vector<float>& out) {
  r.out.resize(4096);
  size_t taken = 0;
  for (;;) {
    size_t used = 0;
    size_t made = 0;
    const bool flushing = samples == nullptr;
    soxr_process(r.soxr, flushing ? nullptr : samples + taken, flushing ? 0 : count - taken,
                 &used, r.out.data(), r.out.size(), &made);
    taken += used;
    out.insert(out.end(), r.out.begin(), r.out.begin() + static_cast<std::ptrdiff_t>(made));
    // Until the input is taken and a call gives less than it had room for.
    if ((flushing || taken == count) && made < r.out.size()) break;
  }
}

void ResamplerPush(void* resampler, const float* samples, size_t count,
                   std::vector<float>& out) {
  auto& r = *static_cast<Resampler*>(resampler);
  if (r.finished || count == 0) return;
  Process(r, samples, count, out);
}

void ResamplerFinish(void* resampler, std::vector<float>& out) {
  auto& r = *static_cast<Resampler*>(resampler);
  if (r.finished) return;
  r.finished = true;
  Process(r, nullptr, 0, out);
}

void ResamplerDelete(void* resampler) {
  auto* r = static_cast<Resampler*>(resampler);
  soxr_delete(r->soxr);
  delete r;
}

// ---- decoding ----

// A regular file's bytes are read ahead in blocks of this size: libsndfile's MP3 decoder asks
// for each frame's 4-byte header and then its body, two reads of the file a frame.
constexpr size_t kReadAheadBytes = 65536;

struct Decoder {
  SoundBytes bytes;
  sf_count_t position;  // of the virtual file
  sf_count_t length;    // a stream's: as far as libsndfile may look
  SNDFILE* file;
  int channels;
  std::vector<float> frames;  // interleaved, one read's worth
  // A regular file's bytes from ahead_start on, read ahead; a stream is read no further
  // than asked.
  std::vector<uint8_t> ahead;
  sf_count_t ahead_start = 0;
  bool chatty = false;  // MPEG audio: mpg123 prints as it reads
  bool flac = false;
  // A read that ended short at an error: libsndfile forgets the error at the next read, which
  // gives nothing, so the error is told there.
  bool error_pending = false;
};

sf_count_t VioLength(void* user) { return static_cast<Decoder*>(user)->length; }

sf_count_t VioSeek(sf_count_t offset, int whence, void* user) {
  auto& d = *static_cast<Decoder*>(user);
  sf_count_t to = offset;
  if (whence == SEEK_CUR) to = d.position + offset;
  if (whence == SEEK_END) to = d.length + offset;
  if (to < 0) return -1;
  d.position = to;
  return d.position;
}

sf_count_t VioRead(void* ptr, sf_count_t count, void* user) {
  auto& d = *static_cast<Decoder*>(user);
  const auto size = static_cast<size_t>(std::max<sf_count_t>(count, 0));
  if (d.bytes.length < 0 || size >= kReadAheadBytes) {
    const int64_t done = d.bytes.read(d.bytes.user, d.position, ptr, size);
    if (done <= 0) return 0;
    d.position += done;
    return done;
  }
  const auto held = static_cast<sf_count_t>(d.ahead.size());
  if (d.position < d.ahead_start || d.position + count > d.ahead_start + held) {
    d.ahead.resize(kReadAheadBytes);
    const int64_t done = d.bytes.read(d.bytes.user, d.position, d.ahead.data(), d.ahead.size());
    d.ahead.resize(static_cast<size_t>(std::max<int64_t>(done, 0)));
    d.ahead_start = d.position;
  }
  const sf_count_t from = d.position - d.ahead_start;
  const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(d.ahead.size()) - from, 0,
                                              count);
  std::copy_n(d.ahead.begin() + from, n, static_cast<uint8_t*>(ptr));
  d.position += n;
  return n;
}

sf_count_t VioWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t VioTell(void* user) { return static_cast<Decoder*>(user)->position; }

bool Matches(SoundContainer container, int major) {
  switch (container) {
    case SoundContainer::kWav: return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
    case SoundContainer::kRf64: return major == SF_FORMAT_RF64;
    case SoundContainer::kAiff: return major == SF_FORMAT_AIFF || major == SF_FORMAT_SVX;
    case SoundContainer::kFlac: return major == SF_FORMAT_FLAC;
    case SoundContainer::kOgg: return major == SF_FORMAT_OGG;
    case SoundContainer::kAu: return major == SF_FORMAT_AU;
    case SoundContainer::kCaf: return major == SF_FORMAT_CAF;
    case SoundContainer::kId3: return true;
    case SoundContainer::kMpeg: return major == SF_FORMAT_MPEG;
    case SoundContainer::kW64: return major == SF_FORMAT_W64;
    case SoundContainer::kVoc: return major == SF_FORMAT_VOC;
    case SoundContainer::kPaf: return major == SF_FORMAT_PAF;
    case SoundContainer::kNist: return major == SF_FORMAT_NIST;
    case SoundContainer::kIrcam: return major == SF_FORMAT_IRCAM;
    case SoundContainer::kAvr: return major == SF_FORMAT_AVR;
    case SoundContainer::kWve: return major == SF_FORMAT_WVE;
    case SoundContainer::kXi: return major == SF_FORMAT_XI;
    case SoundContainer::kPvf: return major == SF_FORMAT_PVF;
    case SoundContainer::kMat5: return major == SF_FORMAT_MAT5;
    default: return false;  // kNone, and what FFmpeg's module reads
  }
  return false;
}

// The name the summary gives the file's format.
std::string FormatName(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  const int sub = format & SF_FORMAT_SUBMASK;
  switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX: return "WAV";
    case SF_FORMAT_RF64: return "RF64";
    case SF_FORMAT_AIFF: return "AIFF";
    case SF_FORMAT_SVX: return "IFF 8SVX";
    case SF_FORMAT_FLAC: return "FLAC";
    case SF_FORMAT_AU: return "AU";
    case SF_FORMAT_CAF: return "CAF";
    case SF_FORMAT_OGG:
      if (sub == SF_FORMAT_VORBIS) return "Ogg Vorbis";
      if (sub == SF_FORMAT_OPUS) return "Ogg Opus";
      return "Ogg";
    case SF_FORMAT_MPEG:
      if (sub == SF_FORMAT_MPEG_LAYER_I) return "MPEG Layer I";
      if (sub == SF_FORMAT_MPEG_LAYER_II) return "MPEG Layer II";
      return "MP3";
  }
  SF_FORMAT_INFO info{};
  info.format = major;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) {
    return info.name;
  }
  return "sound";
}

// libsndfile's own number for "File contains data in an unimplemented format" (an Ogg stream
// of another codec); the public numbers name only the broad kinds.
constexpr int kUnimplementedFormat = 18;

SoundFault FaultOf(SoundContainer container, int error) {
  if (error == SF_ERR_UNSUPPORTED_ENCODING) return SoundFault::kEncoding;
  // After an ID3 tag libsndfile finds nothing it knows however the audio is cut or missing.
  if (container == SoundContainer::kId3) return SoundFault::kNoStream;
  if (error == SF_ERR_UNRECOGNISED_FORMAT || error == kUnimplementedFormat) {
    if (container == SoundContainer::kOgg) return SoundFault::kNoStream;
    return error == kUnimplementedFormat ? SoundFault::kEncoding : SoundFault::kNotSound;
  }
  return SoundFault::kDamaged;
}

// Whether the header gives the sound data a length beyond what the file holds: libsndfile
// reads what there is and says so in its log only ("data : 264600 (should be 99956)"). A
// length the writer could not know (a stream to a pipe: 0, or 2^31 - 1 and above) is no cut.
bool HeaderPromisesMore(SNDFILE* file) {
  std::vector<char> log(16384, '\0');
  sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size() - 1));
  constexpr const char* kDataLines[] = {"data :", "SSND :", "Data Size", "DATA :"};
  for (const char* line = log.data(); *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const std::string text(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
    line = end ? end + 1 : line + text.size();
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    bool data = false;
    for (const char* name : kDataLines) data = data || text.compare(start, std::strlen(name), name) == 0;
    long long said = 0;
    long long held = 0;
    const size_t colon = text.find(':');
    if (!data || colon == std::string::npos ||
        std::sscanf(text.c_str() + colon + 1, " %lld (should be %lld)", &said, &held) != 2)
      continue;
    if (said > held && said < 0x7FFFFFFFLL) return true;
  }
  return false;
}

// The length a stream is given: its data goes on as far as its header says (a stream's WAV
// says 4 GB, its end comes first).
constexpr sf_count_t kStreamLength = sf_count_t{1} << 40;

void* DecoderOpen(const SoundBytes& bytes, SoundContainer container, SoundFormat& format,
                  SoundFault& fault) {
  auto* d = new Decoder{bytes, 0, bytes.length >= 0 ? bytes.length : kStreamLength, nullptr, 0,
                        {}, {}, 0};
  SF_VIRTUAL_IO io{VioLength, VioSeek, VioRead, VioWrite, VioTell};
  SF_INFO info{};
  {
    const QuietStderr quiet;
    d->file = sf_open_virtual(&io, SFM_READ, &info, d);
  }
  if (!d->file) {
    fault = FaultOf(container, sf_error(nullptr));
    delete d;
    return nullptr;
  }
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (!Matches(container, major) || info.channels <= 0 || info.samplerate <= 0) {
    fault = SoundFault::kDamaged;
    sf_close(d->file);
    delete d;
    return nullptr;
  }
  d->channels = info.channels;
  d->chatty = major == SF_FORMAT_MPEG;
  d->flac = major == SF_FORMAT_FLAC;
  format.name = FormatName(info.format);
  format.rate = info.samplerate;
  format.channels = info.channels;
  format.frames = info.frames;
  format.cut = HeaderPromisesMore(d->file);
  return d;
}

bool DecoderSeek(void* decoder, int64_t frame) {
  auto& d = *static_cast<Decoder*>(decoder);
  d.error_pending = false;
  // libFLAC prints nothing: a FLAC seek may run in a thread while others write to stderr.
  std::optional<QuietStderr> quiet;
  if (!d.flac) quiet.emplace();
  return sf_seek(d.file, frame, SEEK_SET) >= 0;
}

int64_t DecoderRead(void* decoder, double* frames, size_t count) {
  auto& d = *static_cast<Decoder*>(decoder);
  if (d.error_pending) {
    d.error_pending = false;
    return -1;
  }
  d.frames.resize(count * static_cast<size_t>(d.channels));
  sf_count_t got;
  {
    std::optional<QuietStderr> quiet;
    if (d.chatty) quiet.emplace();
    got = sf_readf_float(d.file, d.frames.data(), static_cast<sf_count_t>(count));
  }
  if (got <= 0) return sf_error(d.file) != SF_ERR_NO_ERROR ? -1 : 0;
  d.error_pending = got < static_cast<sf_count_t>(count) && sf_error(d.file) != SF_ERR_NO_ERROR;
  std::copy_n(d.frames.begin(), static_cast<size_t>(got) * static_cast<size_t>(d.channels),
              frames);
  return got;
}

void DecoderClose(void* decoder) {
  auto* d = static_cast<Decoder*>(decoder);
  {
    const QuietStderr quiet;
    sf_close(d->file);
  }
  delete d;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const SoundModuleEntry specan_sound = {
    SPECAN_VERSION,  ResamplerCreate, ResamplerPush, ResamplerFinish, ResamplerDelete,
    DecoderOpen,     DecoderSeek,     DecoderRead,   DecoderClose};
