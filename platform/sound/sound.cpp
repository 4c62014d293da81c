// SPDX-License-Identifier: MIT
// The program's side of the sound modules: recognising a sound file by its header (so that a
// raw file never loads a module), the modules opened on first use, and the stream's seek.
#include "platform/sound/sound.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/os/module.h"
#include "platform/sound/ffmpeg_module.h"
#include "platform/sound/sound_module.h"
#include "platform/sound/sound_position.h"

#ifndef SPECAN_SOUND_MODULE
#define SPECAN_SOUND_MODULE "specan-sound.so"
#endif
#ifndef SPECAN_FFMPEG_MODULE
#define SPECAN_FFMPEG_MODULE "specan-ffmpeg.so"
#endif

namespace {

// The module, opened once; its failure's reason kept for every later try.
const SoundModuleEntry* Module(std::string& reason) {
  static std::string failure;
  static const SoundModuleEntry* entry = OpenModule<SoundModuleEntry>(
      SPECAN_SOUND_MODULE, "specan_sound", &failure);
  if (!entry) reason = "the sound decoder cannot be loaded: " + failure;
  return entry;
}

// The FFmpeg module, opened once; without it, reason names the package that brings it.
const FfmpegModuleEntry* FfmpegModule(SoundContainer container, std::string& reason) {
  static std::string failure;
  static const FfmpegModuleEntry* entry = OpenModule<FfmpegModuleEntry>(
      SPECAN_FFMPEG_MODULE, "specan_ffmpeg", &failure);
  if (!entry) {
    reason = std::string(SoundContainerPhrase(container)) +
             " needs the package specan-ffmpeg (" + failure + ")";
  }
  return entry;
}

// How far before a seek's point decoding starts, in seconds: the resampler's filter has
// settled well within it.
constexpr double kSettleSeconds = 0.25;

// Frames decoded a call: as many as the samples still asked for take (a live run asks for 65536
// at a time, a pass for what it reads), in steps of kChunkFrames, at most kLargestChunkFrames.
constexpr size_t kChunkFrames = 4096;
constexpr size_t kLargestChunkFrames = 65536;
// A read goes on in a thread of its own once this much has decoded since the seek.
constexpr double kReadAheadSeconds = 4.0;
// A FLAC file this long past the read ahead's start decodes on this many helpers as well.
constexpr int kHelpers = 3;
constexpr int64_t kHelpedFrames = int64_t{1} << 20;
constexpr int64_t kKnownFrames = int64_t{1} << 40;

// The rates a header may give: below 1 Hz or above 10 MHz it is damaged (a rate of 0 would
// make a 44 kB file hours long).
constexpr long double kLowestRate = 1.0L;
constexpr long double kHighestRate = 1e7L;

// A refusal in the user's words, the container named: "the WAV header is damaged".
std::string FaultText(SoundFault fault, const std::string& container) {
  switch (fault) {
    case SoundFault::kNotSound:
      return "the " + container + " file is not a sound file the decoder can read";
    case SoundFault::kNoStream: return "no sound stream in the " + container + " file";
    case SoundFault::kEncoding:
      return "the " + container + " file's encoding is not one the decoder can read";
    case SoundFault::kDamaged: break;
  }
  return "the " + container + " header is damaged";
}

// Below this share of the channels' mean power, their mix is taken as cancelled.
constexpr double kCancelShare = 0.01;
// Below this power (-90 dB of full scale) the sound is as good as silence, and what the
// resampler removes of it (a 16-bit file's rounding) is not worth a word.
constexpr double kQuietPower = 1e-9;

}  // namespace

uint8_t SampleByte(float x) {
  // Exact in double: 128 + 128x for any float x.
  const double level = std::nearbyint(128.0 + 128.0 * static_cast<double>(x));
  if (!(level > 0.0)) return 0;  // NaN too
  if (level > 255.0) return 255;
  return static_cast<uint8_t>(level);
}

std::vector<std::string> SoundWarningTexts(const SoundWarnings& warnings,
                                           const std::string& name) {
  std::vector<std::string> texts;
  if (warnings.resampled_away) {
    // The limit is half the rate the sound is resampled to.
    char limit[32];
    const long double rate =
        warnings.output_rate > 0.0 ? static_cast<long double>(warnings.output_rate) : kSystemRate;
    std::snprintf(limit, sizeof limit, "%.0Lf Hz", std::floor(rate / 2));
    texts.push_back("resampling " + name + " to the analysis rate removed more of its power "
                    "than it kept: most of it lies above " + limit + ", the limit at that rate "
                    "(--rate native analyses it at its own rate)");
  }
  if (warnings.channels_cancel) {
    texts.push_back("the channels of " + name + " cancel when mixed (their mean holds under 1% "
                    "of their power): --channel N analyses one of them");
  }
  if (warnings.damaged) {
    char at[48];
    std::snprintf(at, sizeof at, "%.2f s", warnings.ended_seconds);
    texts.push_back(name + " is damaged or cut: it decodes up to " + at +
                    "; the rest is read as silence");
  }
  return texts;
}

std::unique_ptr<SoundResampler> SoundResampler::Create(double input_rate, std::string& reason) {
  return Create(input_rate, static_cast<double>(kSystemRate), reason);
}

std::unique_ptr<SoundResampler> SoundResampler::Create(double input_rate, double output_rate,
                                                       std::string& reason) {
  const SoundModuleEntry* module = Module(reason);
  if (!module) return nullptr;
  void* state = module->resampler_create(input_rate, output_rate, reason);
  if (!state) return nullptr;
  return std::unique_ptr<SoundResampler>(new SoundResampler(state));
}

SoundResampler::~SoundResampler() {
  std::string unused;
  Module(unused)->resampler_delete(state_);
}

void SoundResampler::Push(const float* samples, size_t count, std::vector<float>& out) {
  std::string unused;
  Module(unused)->resampler_push(state_, samples, count, out);
}

void SoundResampler::Finish(std::vector<float>& out) {
  std::string unused;
  Module(unused)->resampler_finish(state_, out);
}

namespace {

// A regular file's bytes, read where they are: the descriptor's position stays.
int64_t ReadFileBytes(void* user, int64_t offset, void* buffer, size_t size) {
  const int fd = *static_cast<const int*>(user);
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset) +
                                                               static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// A stream's bytes (a pipe): read from it only as far as a decoder asks, its beginning kept
// (where the header lies, which a decoder may read again) and its latest part (a decoder's
// look back), the rest dropped, so that a stream of hours takes no more room than that.
class StreamBytes {
 public:
  StreamBytes(int fd, std::vector<uint8_t> head, void (*await)(int))
      : fd_(fd), await_(await), kept_(std::move(head)) {
    end_ = static_cast<int64_t>(kept_.size());
    if (kept_.size() > kHeadBytes) {
      latest_.assign(kept_.begin() + kHeadBytes, kept_.end());
      latest_start_ = kHeadBytes;
      kept_.resize(kHeadBytes);
    } else {
      latest_start_ = end_;
    }
  }

  // Every byte read so far is still here: another decoder may start from the beginning.
  bool Whole() const { return latest_start_ == static_cast<int64_t>(kept_.size()); }

  static int64_t Read(void* user, int64_t offset, void* buffer, size_t size) {
    return static_cast<StreamBytes*>(user)->Get(offset, static_cast<uint8_t*>(buffer), size);
  }

 private:
  static constexpr size_t kHeadBytes = 1 << 20;
  static constexpr size_t kLatestBytes = 1 << 20;

  int64_t Get(int64_t offset, uint8_t* out, size_t size) {
    if (offset < 0) return -1;
    // A look far ahead (at the end, for a trailing tag) finds nothing: reading the stream
    // that far would take all of it, and a live stream has no end.
    if (offset > end_ + static_cast<int64_t>(kLatestBytes)) return 0;
    const int64_t want = offset + static_cast<int64_t>(size);
    while (end_ < want && !at_end_) Fill(want - end_);
    size_t done = 0;
    while (done < size) {
      const int64_t at = offset + static_cast<int64_t>(done);
      if (at >= end_) break;
      if (at < static_cast<int64_t>(kept_.size())) {
        const auto n = std::min<size_t>(size - done, kept_.size() - static_cast<size_t>(at));
        std::copy_n(kept_.begin() + at, n, out + done);
        done += n;
      } else if (at >= latest_start_) {
        const auto from = static_cast<size_t>(at - latest_start_);
        const size_t n = std::min(size - done, latest_.size() - from);
        std::copy_n(latest_.begin() + static_cast<std::ptrdiff_t>(from), n, out + done);
        done += n;
      } else {
        return done > 0 ? static_cast<int64_t>(done) : -1;  // dropped
      }
    }
    return static_cast<int64_t>(done);
  }

  // Reads up to count more bytes (at least one, or the end) from the stream.
  void Fill(int64_t count) {
    uint8_t chunk[16384];
    const size_t want = static_cast<size_t>(std::min<int64_t>(count, sizeof chunk));
    ssize_t n;
    do {
      if (await_) await_(fd_);
      n = read(fd_, chunk, want);
    } while (n < 0 && (errno == EINTR || errno == EAGAIN));
    if (n <= 0) {
      at_end_ = true;  // an error reading a stream ends it, as a cut file
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (kept_.size() < kHeadBytes && end_ + i == static_cast<int64_t>(kept_.size())) {
        kept_.push_back(chunk[i]);
        latest_start_ = static_cast<int64_t>(kept_.size());
      } else {
        latest_.push_back(chunk[i]);
      }
    }
    end_ += n;
    if (latest_.size() > 2 * kLatestBytes) {
      const size_t drop = latest_.size() - kLatestBytes;
      latest_.erase(latest_.begin(), latest_.begin() + static_cast<std::ptrdiff_t>(drop));
      latest_start_ += static_cast<int64_t>(drop);
    }
  }

  int fd_;
  void (*await_)(int);           // waits until fd_ is readable (beside the break key)
  std::vector<uint8_t> kept_;    // bytes 0.. of the stream, kHeadBytes at most
  std::vector<uint8_t> latest_;  // bytes latest_start_ .. end_
  int64_t latest_start_ = 0;
  int64_t end_ = 0;              // bytes read from the stream
  bool at_end_ = false;
};

// The powers the warnings weigh, summed over the mixed frames in their order.
struct MixSums {
  std::vector<double> channel_energy;  // each channel's
  double mix_energy = 0.0;             // the channels' mean
  double in_energy = 0.0;              // the mono samples fed to the resampler
  int64_t mix_count = 0;
};

// count decoded frames f (channels interleaved) as one channel in out: their mean, or the
// channel asked for (1 the first), weighing the channels' powers and the mix's, and with
// weigh_input the mono samples'. The sums run in registers, each in the order of the samples:
// the same sums as one sample at a time.
void MixFrames(const double* f, size_t count, int channels, int channel, bool weigh_input,
               MixSums& sums, float* out) {
  const auto width = static_cast<size_t>(channels);
  sums.channel_energy.resize(width, 0.0);
  const bool take_one = channel >= 1 && channel <= channels;
  double mix = sums.mix_energy;
  double input = sums.in_energy;
  if (width == 1) {
    double energy = sums.channel_energy[0];
    for (size_t i = 0; i < count; ++i) {
      const double x = f[i];
      energy += x * x;
      const auto mean = static_cast<float>((0.0 + x) / 1.0);
      mix += static_cast<double>(mean) * mean;
      const float y = take_one ? static_cast<float>(x) : mean;
      out[i] = y;
      if (weigh_input) input += static_cast<double>(y) * y;
    }
    sums.channel_energy[0] = energy;
  } else if (width == 2) {
    // Stereo, each channel's power in a register of its own.
    double left = sums.channel_energy[0];
    double right = sums.channel_energy[1];
    for (size_t i = 0; i < count; ++i, f += 2) {
      double sum = 0.0;
      sum += f[0];
      left += f[0] * f[0];
      sum += f[1];
      right += f[1] * f[1];
      const auto mean = static_cast<float>(sum / 2.0);
      mix += static_cast<double>(mean) * mean;
      const float y = take_one ? static_cast<float>(f[channel - 1]) : mean;
      out[i] = y;
      if (weigh_input) input += static_cast<double>(y) * y;
    }
    sums.channel_energy[0] = left;
    sums.channel_energy[1] = right;
  } else {
    for (size_t i = 0; i < count; ++i, f += width) {
      double sum = 0.0;
      for (size_t c = 0; c < width; ++c) {
        sum += f[c];
        sums.channel_energy[c] += f[c] * f[c];
      }
      const auto mean = static_cast<float>(sum / static_cast<double>(width));
      mix += static_cast<double>(mean) * mean;
      const float y = take_one ? static_cast<float>(f[channel - 1]) : mean;
      out[i] = y;
      if (weigh_input) input += static_cast<double>(y) * y;
    }
  }
  sums.mix_energy = mix;
  sums.in_energy = input;
  sums.mix_count += static_cast<int64_t>(count);
}

// A long read's decoding and mix, run ahead in a thread of their own while the caller
// resamples, so that the two take two cores. The thread decodes units of kChunkFrames frames
// (each filled, but the last before the end), mixes them and keeps the sums after each; Take
// gives the caller a chunk of whole units as one read of the decoder would have given it, the
// sums as they stood after its last frame. Every value goes through the same operations in
// the same order as without the thread: the samples and the warnings are the same.
// Only libsndfile's decoders that need no stderr guard run here (the guard swaps descriptor
// 2, which a thread must not do under the others' writes).
class ReadAhead {
 public:
  // helpers: decoders of the same file, opened here (the open takes the stderr guard), that
  // decode the blocks from start on, which ends at end, the file's length; none for the others.
  ReadAhead(const SoundModuleEntry* module, void* decoder, int channels, int channel,
            bool weigh_input, const MixSums& sums, std::string damaged_reason,
            std::vector<void*> helpers, int64_t start, int64_t end)
      : module_(module), decoder_(decoder), channels_(channels), channel_(channel),
        weigh_input_(weigh_input), sums_(sums), damaged_reason_(std::move(damaged_reason)),
        helper_decoders_(std::move(helpers)), start_(start), end_(end) {
    slots_.resize(helper_decoders_.size() * 2);
    // The threads take no signal: the break, SIGTERM and the rest reach the reader as before
    // (a handler run here would not wake the reader from a write it waits in).
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    thread_ = std::thread([this] { Run(); });
    for (size_t h = 0; h < helper_decoders_.size(); ++h)
      helpers_.emplace_back([this, h] { Help(h); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~ReadAhead() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    slot_free_.notify_all();
    slot_done_.notify_all();
    thread_.join();
    for (std::thread& helper : helpers_) helper.join();
    for (void* helper : helper_decoders_) module_->decoder_close(helper);
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Up to want frames (a multiple of kChunkFrames) mixed into mono and sums, as the decoder's
  // read gives them: the count, 0 at the end, -1 (reason set) at damage.
  int64_t Take(size_t want, std::vector<float>& mono, MixSums& sums, std::string& reason) {
    mono.clear();
    while (mono.size() < want) {
      if (unit_ == current_.ends.size()) {
        if (current_.last) {
          if (!mono.empty()) break;
          if (!current_.damaged) return 0;
          reason = damaged_reason_;
          return -1;
        }
        NextBlock();
        continue;
      }
      const size_t from = unit_ == 0 ? 0 : current_.ends[unit_ - 1];
      const size_t to = current_.ends[unit_];
      mono.insert(mono.end(), current_.mono.begin() + static_cast<std::ptrdiff_t>(from),
                  current_.mono.begin() + static_cast<std::ptrdiff_t>(to));
      sums = current_.sums[unit_];
      ++unit_;
    }
    return static_cast<int64_t>(mono.size());
  }

 private:
  // Units a block, and blocks ahead at most: about 2 MB of samples.
  static constexpr size_t kUnits = kLargestChunkFrames / kChunkFrames;
  static constexpr size_t kBlocks = 8;
  struct Block {
    std::vector<float> mono;     // the units' samples one after another
    std::vector<size_t> ends;    // each unit's end in mono
    std::vector<MixSums> sums;   // after each unit
    bool last = false;           // the decoding ends after it
    bool damaged = false;        // at damage
  };

  void NextBlock() {
    std::unique_lock<std::mutex> lock(mutex_);
    filled_.wait(lock, [this] { return !queue_.empty(); });
    Block block = std::move(queue_.front());
    queue_.pop_front();
    if (spares_.empty()) spares_.push_back(std::move(current_));
    lock.unlock();
    room_.notify_one();
    current_ = std::move(block);
    unit_ = 0;
  }

  static constexpr int64_t kBlockFrames = static_cast<int64_t>(kUnits * kChunkFrames);
  enum class SlotState { kEmpty, kClean, kDirty };
  struct Slot {
    std::vector<double> frames;
    size_t count = 0;
    SlotState state = SlotState::kEmpty;
  };

  // Helper h decodes blocks h, h + helpers, ... each after a seek of its own decoder (FLAC's
  // is exact to the sample, and its frames decode independently), into the block's slot once
  // the reader's thread has emptied it. A block is clean when it decodes whole without error
  // (the last one up to the file's end, then its end), dirty otherwise.
  void Help(size_t h) {
    void* decoder = helper_decoders_[h];
    const size_t width = static_cast<size_t>(channels_);
    const size_t count = helper_decoders_.size();
    for (size_t b = h;; b += count) {
      const int64_t from = start_ + static_cast<int64_t>(b) * kBlockFrames;
      if (from >= end_) return;
      Slot& slot = slots_[b % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        slot_free_.wait(lock, [&] {
          return stop_ || stop_helpers_ || (slot.state == SlotState::kEmpty && next_block_ + slots_.size() > b);
        });
        if (stop_ || stop_helpers_) return;
      }
      const auto want = static_cast<size_t>(std::min(kBlockFrames, end_ - from));
      slot.frames.resize(want * width);
      bool clean = module_->decoder_seek(decoder, from);
      size_t done = 0;
      while (clean && done < want) {
        const int64_t got = module_->decoder_read(decoder, slot.frames.data() + done * width,
                                                  std::min(kChunkFrames, want - done));
        if (got <= 0) clean = false;
        else done += static_cast<size_t>(got);
      }
      if (clean && from + kBlockFrames >= end_) {
        double extra[16 * 8];
        clean = channels_ <= 8 && module_->decoder_read(decoder, extra, 16) == 0;
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.count = done;
        slot.state = clean ? SlotState::kClean : SlotState::kDirty;
      }
      slot_done_.notify_all();
      if (!clean) return;
    }
  }

  // The helpers' blocks mixed in order, while they are clean; true when the decoding is
  // done, false when a block is dirty at blocks_out: the reader's decoder goes on from there.
  bool RunHelped(size_t& blocks_out) {
    const size_t width = static_cast<size_t>(channels_);
    for (size_t b = 0;; ++b) {
      blocks_out = b;
      Slot& slot = slots_[b % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        slot_done_.wait(lock, [&] { return stop_ || slot.state != SlotState::kEmpty; });
        if (stop_) return true;
        if (slot.state == SlotState::kDirty) {
          stop_helpers_ = true;
          lock.unlock();
          slot_free_.notify_all();
          return false;
        }
      }
      Block block;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!spares_.empty()) {
          block = std::move(spares_.back());
          spares_.pop_back();
        }
      }
      block.mono.clear();
      block.ends.clear();
      block.sums.clear();
      block.last = start_ + static_cast<int64_t>(b + 1) * kBlockFrames >= end_;
      for (size_t at = 0; at < slot.count; at += kChunkFrames) {
        const size_t done = std::min(kChunkFrames, slot.count - at);
        const size_t into = block.mono.size();
        block.mono.resize(into + done);
        MixFrames(slot.frames.data() + at * width, done, channels_, channel_, weigh_input_,
                  sums_, block.mono.data() + into);
        block.ends.push_back(block.mono.size());
        block.sums.push_back(sums_);
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.state = SlotState::kEmpty;
        next_block_ = b + 1;
      }
      slot_free_.notify_all();
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return stop_ || queue_.size() < kBlocks; });
      if (stop_) return true;
      const bool last = block.last;
      queue_.push_back(std::move(block));
      lock.unlock();
      filled_.notify_one();
      if (last) return true;
    }
  }

  void Run() {
    const size_t width = static_cast<size_t>(channels_);
    std::vector<double> frames(kChunkFrames * width);
    // Blocks the helpers gave: the decoder reads them again, in order as without the
    // helpers, its samples dropped, so that it stands where it would at the dirty block.
    size_t skip = 0;
    if (!helper_decoders_.empty() && RunHelped(skip)) return;
    for (;;) {
      Block block;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        if (!spares_.empty()) {
          block = std::move(spares_.back());
          spares_.pop_back();
        }
      }
      block.mono.clear();
      block.ends.clear();
      block.sums.clear();
      while (block.ends.size() < kUnits && !block.last) {
        size_t done = 0;
        while (done < kChunkFrames) {
          const int64_t got = module_->decoder_read(decoder_, frames.data() + done * width,
                                                    kChunkFrames - done);
          if (got <= 0) {
            block.last = true;
            block.damaged = got < 0;
            break;
          }
          done += static_cast<size_t>(got);
        }
        if (done == 0) break;
        if (skip > 0) {
          block.ends.push_back(0);
          continue;
        }
        const size_t at = block.mono.size();
        block.mono.resize(at + done);
        MixFrames(frames.data(), done, channels_, channel_, weigh_input_, sums_,
                  block.mono.data() + at);
        block.ends.push_back(block.mono.size());
        block.sums.push_back(sums_);
      }
      if (skip > 0 && !block.last) {
        --skip;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        spares_.push_back(std::move(block));
        continue;
      }
      if (skip > 0) block.ends.clear();
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [this] { return stop_ || queue_.size() < kBlocks; });
      if (stop_) return;
      const bool last = block.last;
      queue_.push_back(std::move(block));
      lock.unlock();
      filled_.notify_one();
      if (last) return;
    }
  }

  const SoundModuleEntry* module_;
  void* decoder_;
  const int channels_;
  const int channel_;
  const bool weigh_input_;
  MixSums sums_;  // the thread's
  const std::string damaged_reason_;
  std::mutex mutex_;
  std::condition_variable filled_;  // a block queued
  std::condition_variable room_;    // a block taken, or stop
  std::deque<Block> queue_;
  std::vector<Block> spares_;       // taken blocks, their room kept
  // The helpers' decoders and threads, the blocks' slots (block b in slot b % size), and the
  // first block not yet mixed.
  std::vector<void*> helper_decoders_;
  const int64_t start_;
  const int64_t end_;
  std::vector<Slot> slots_;
  size_t next_block_ = 0;
  bool stop_helpers_ = false;
  std::condition_variable slot_free_;
  std::condition_variable slot_done_;
  std::vector<std::thread> helpers_;
  bool stop_ = false;
  // The caller's: the block being taken from, and the unit next in it.
  Block current_;
  size_t unit_ = 0;
  std::thread thread_;
};

}  // namespace

struct SoundStream::State {
  // The module that decodes: libsndfile's, or FFmpeg's (then ffmpeg is set).
  const SoundModuleEntry* sndfile = nullptr;
  const FfmpegModuleEntry* ffmpeg = nullptr;
  void* decoder = nullptr;
  std::unique_ptr<SoundResampler> resampler;
  bool resampler_fed = false;    // it has taken samples: a seek needs a new one
  bool decoder_fresh = true;     // nothing decoded since the open: at the first frame
  bool decoded_any = false;      // some frame has decoded since the open
  int channel = 0;               // 0: the channels' mean; 1: the first
  int fd = -1;                   // a regular file's, read by ReadFileBytes
  std::unique_ptr<StreamBytes> stream;  // or a stream's bytes
  SoundBytes bytes{};
  std::vector<double> frames;    // one decoded chunk, interleaved
  std::vector<float> mono;       // the chunk as one channel
  std::vector<float> pending;    // resampled samples not yet read, from pending_start on
  size_t pending_start;
  int64_t skip;                  // samples still to drop before the first one read
  bool ended;                    // the decoder is at its end and the resampler finished
  bool failed;
  std::string failure;
  std::string container;         // its name, for a failure's reason
  // Since the last seek: where the decoder stands, and the powers the warnings weigh.
  int64_t frame = 0;
  MixSums sums;
  int64_t in_count = 0;
  double out_energy = 0.0;       // the resampled samples
  int64_t out_count = 0;
  bool damaged = false;
  bool may_read_ahead = false;   // libsndfile decodes it without the stderr guard
  bool flac = false;             // libsndfile decodes FLAC
  int64_t seek_frame = 0;        // where the last seek put the decoder
  std::unique_ptr<ReadAhead> ahead;  // decoding in a thread of its own, once it pays

  ~State() {
    ahead.reset();  // before the decoder it reads
    resampler.reset();
    if (!decoder) return;
    if (ffmpeg) ffmpeg->decoder_close(decoder); else sndfile->decoder_close(decoder);
  }

  bool DecoderSeek(int64_t frame, std::string& reason) {
    if (ffmpeg) return ffmpeg->decoder_seek(decoder, frame, reason);
    if (sndfile->decoder_seek(decoder, frame)) return true;
    reason = "the " + container + " data is damaged";
    return false;
  }
  int64_t DecoderRead(double* out, size_t count, std::string& reason) {
    if (ffmpeg) return ffmpeg->decoder_read(decoder, out, count, reason);
    const int64_t got = sndfile->decoder_read(decoder, out, count);
    if (got < 0) reason = "the " + container + " data is damaged";
    return got;
  }

  // The decoded frames as one channel in mono, weighing the channels' powers and the mix's,
  // and with weigh_input the mono samples' (fed to the resampler).
  void Mix(size_t count, int channels, bool weigh_input) {
    mono.resize(count);
    MixFrames(frames.data(), count, channels, channel, weigh_input, sums, mono.data());
  }
};

SoundStream::Opened SoundStream::Open(int handle, int channel) {
  struct stat st {};
  if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return {false, nullptr, {}, {}};
  // A raw file's pass allocates nothing here.
  uint8_t head[kSoundHeaderBytes];
  const auto size =
      static_cast<size_t>(std::max<int64_t>(ReadFileBytes(&handle, 0, head, sizeof head), 0));
  const SoundContainer container = SoundContainerOf(head, size);
  if (container == SoundContainer::kNone) return {false, nullptr, {}, {}};
  auto state = std::make_unique<State>();
  state->fd = handle;
  state->bytes = SoundBytes{&state->fd, ReadFileBytes, static_cast<int64_t>(st.st_size)};
  return OpenDecoder(std::move(state), container, head, size, channel);
}

SoundStream::Opened SoundStream::OpenStream(int handle, int channel, void (*await)(int)) {
  std::vector<uint8_t> head(kSoundHeaderBytes);
  size_t size = 0;
  while (size < head.size()) {
    if (await) await(handle);
    const ssize_t n = read(handle, head.data() + size, head.size() - size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  head.resize(size);
  const SoundContainer container = SoundContainerOf(head.data(), head.size());
  if (container == SoundContainer::kNone) return {false, nullptr, {}, std::move(head)};
  auto state = std::make_unique<State>();
  state->stream = std::make_unique<StreamBytes>(handle, head, await);
  state->bytes = SoundBytes{state->stream.get(), StreamBytes::Read, -1};
  return OpenDecoder(std::move(state), container, head.data(), head.size(), channel);
}

SoundStream::Opened SoundStream::OpenDecoder(std::unique_ptr<State> state,
                                             SoundContainer container, const uint8_t* head,
                                             size_t size, int channel) {
  Opened opened{true, nullptr, {}, {}};
  // The sound module resamples whatever decodes the file.
  const SoundModuleEntry* module = Module(opened.reason);
  if (!module) return opened;
  std::unique_ptr<SoundStream> stream(new SoundStream);
  stream->state_ = std::move(state);
  State& s = *stream->state_;
  s.channel = channel;
  s.container = SoundContainerName(container, head, size);
  if (SoundLibraryOf(container) == SoundLibrary::kFfmpeg) {
    s.ffmpeg = FfmpegModule(container, opened.reason);
    if (!s.ffmpeg) return opened;
    s.decoder = s.ffmpeg->decoder_open(s.bytes, container, stream->format_, opened.reason);
    if (!s.decoder) {
      opened.reason = std::string(SoundContainerPhrase(container)) + " " + opened.reason;
      return opened;
    }
  } else {
    s.sndfile = module;
    s.may_read_ahead = container != SoundContainer::kMpeg && container != SoundContainer::kId3;
    s.flac = container == SoundContainer::kFlac;
    SoundFault fault{};
    s.decoder = module->decoder_open(s.bytes, container, stream->format_, fault);
    if (!s.decoder) {
      opened.reason = FaultText(fault, s.container);
      // What libsndfile refuses (an encoding it lacks: AAC in CAF, MP3 in WAV) FFmpeg may
      // read (and MP3 on a stream, which libsndfile reads only from a file); libsndfile's
      // reason stands when it cannot either, or is not installed, or a stream has dropped its
      // beginning.
      std::string unused;
      const FfmpegModuleEntry* ffmpeg =
          s.stream && !s.stream->Whole() ? nullptr : FfmpegModule(container, unused);
      if (ffmpeg) {
        s.decoder = ffmpeg->decoder_open(s.bytes, container, stream->format_, unused);
        if (s.decoder) s.ffmpeg = ffmpeg;
      }
      if (!s.decoder) return opened;
    }
  }
  // The decoder gives an AIFF rate as a whole number, any rate below 1 as 1.
  const long double rate = AiffRate(head, size).value_or(stream->format_.rate);
  if (!(rate >= kLowestRate && rate <= kHighestRate)) {
    char text[48];
    std::snprintf(text, sizeof text, ": a rate of %.10Lg Hz", rate);
    opened.reason = FaultText(SoundFault::kDamaged, s.container) + text;
    return opened;
  }
  if (stream->format_.channels <= 0) {
    opened.reason = FaultText(SoundFault::kDamaged, s.container) + ": no channels";
    return opened;
  }
  // A stream's length is known only at its end: its header's may be a writer's guess.
  if (s.stream) {
    stream->format_.frames = -1;
    stream->format_.cut = false;
  }
  if (!stream->Seek(0, opened.reason)) return opened;
  opened.stream = std::move(stream);
  return opened;
}

SoundStream::~SoundStream() = default;

bool SoundStream::ChannelMissing() const { return state_->channel > format_.channels; }

SoundWarnings SoundStream::Warnings() const {
  const State& s = *state_;
  SoundWarnings w;
  if (s.in_count > 0 && s.out_count > 0) {
    const double in = s.sums.in_energy / static_cast<double>(s.in_count);
    const double out = s.out_energy / static_cast<double>(s.out_count);
    w.resampled_away = in > kQuietPower && in - out > out;
  }
  if (s.channel == 0 && format_.channels >= 2 && s.sums.mix_count > 0) {
    double mean = 0.0;
    for (const double e : s.sums.channel_energy) mean += e;
    mean /= static_cast<double>(s.sums.channel_energy.size());
    w.channels_cancel = mean > 0.0 && s.sums.mix_energy < kCancelShare * mean;
  }
  // Of channels that cancel the mix is what little they leave: its resampling says nothing.
  if (w.channels_cancel) w.resampled_away = false;
  w.damaged = s.damaged;
  w.output_rate = static_cast<double>(output_numerator_) / static_cast<double>(output_denominator_);
  if (s.damaged && format_.rate > 0) w.ended_seconds = static_cast<double>(s.frame) / format_.rate;
  return w;
}

bool SoundStream::IsStream() const { return state_->stream != nullptr; }

double SoundStream::DecodedSeconds() const {
  return format_.rate > 0 ? static_cast<double>(state_->frame) / format_.rate : 0.0;
}

int64_t SoundStream::Length() const {
  if (format_.frames < 0) return INT64_MAX;
  if (own_rate_) return format_.frames;
  return OutputSamplesOf(format_.frames, static_cast<int64_t>(format_.rate),
                         {output_numerator_, output_denominator_});
}

void SoundStream::ResampleTo(int64_t numerator, int64_t denominator) {
  output_numerator_ = numerator;
  output_denominator_ = denominator;
  state_->resampler.reset();  // one for the new rate at the seek
  std::string unused;
  Seek(0, unused);
}

void SoundStream::ReadAtOwnRate() {
  own_rate_ = true;
  std::string unused;
  Seek(0, unused);
}

bool SoundStream::Seek(int64_t index, std::string& reason) {
  State& s = *state_;
  s.ahead.reset();  // the decoder is the caller's again
  if (own_rate_) {
    // Frame index itself: nothing settles, nothing is dropped.
    s.pending.clear();
    s.pending_start = 0;
    s.skip = 0;
    s.ended = index >= Length();
    s.failed = false;
    s.seek_frame = s.frame;
    if (s.ended || (index == 0 && s.decoder_fresh)) return true;
    s.decoder_fresh = false;
    return s.DecoderSeek(index, reason);
  }
  const auto rate = static_cast<int64_t>(format_.rate);
  // A stream is decoded once from its beginning, the samples before index dropped.
  if (s.stream && !s.decoder_fresh) {
    reason = "a stream cannot be read again";
    return false;
  }
  const SoundRestart restart =
      s.stream ? SoundRestart{0, index}
               : SoundRestartFor(index, rate, static_cast<int64_t>(kSettleSeconds * format_.rate),
                                 {output_numerator_, output_denominator_});
  // A resampler that has taken nothing is as good as a new one, and creating one at SOXR_HQ
  // costs about a millisecond and a half: the seek after Open's keeps it.
  if (!s.resampler || s.resampler_fed) {
    // The system's rate as it always was (kSystemRate), a given one as its fraction.
    const bool system = output_numerator_ == kSystemRateFraction.numerator &&
                        output_denominator_ == kSystemRateFraction.denominator;
    s.resampler =
        system ? SoundResampler::Create(format_.rate, reason)
               : SoundResampler::Create(format_.rate,
                                        static_cast<double>(static_cast<long double>(
                                            output_numerator_) / output_denominator_),
                                        reason);
    if (!s.resampler) return false;
    s.resampler_fed = false;
  }
  s.pending.clear();
  s.pending_start = 0;
  s.skip = restart.skip;
  s.ended = false;
  s.failed = false;
  s.frame = s.seek_frame = restart.frame;
  s.sums = MixSums{};
  s.out_energy = 0.0;
  s.in_count = s.out_count = 0;
  s.damaged = false;
  if (index >= Length()) {
    s.ended = true;  // nothing to decode past the end
    return true;
  }
  // A decoder still at its first frame needs no seek, which some files cannot (XI).
  if (restart.frame == 0 && s.decoder_fresh) return true;
  s.decoder_fresh = false;
  return s.DecoderSeek(restart.frame, reason);
}

size_t SoundStream::ChunkFrames(size_t wanted) const {
  // The frames that make the samples wanted and those still to drop before them.
  long double frames = static_cast<long double>(wanted);
  if (!own_rate_) {
    frames = (frames + static_cast<long double>(std::max<int64_t>(state_->skip, 0))) *
             static_cast<long double>(format_.rate) * output_denominator_ / output_numerator_;
  }
  if (!(frames < kLargestChunkFrames)) return kLargestChunkFrames;
  const auto steps = static_cast<size_t>(std::ceil(frames / kChunkFrames));
  return std::max<size_t>(steps, 1) * kChunkFrames;
}

SoundStream::ReadResult SoundStream::Read(float* buffer, size_t size) {
  State& s = *state_;
  if (s.failed) return {0, true, s.failure};
  size_t count = 0;
  while (count < size) {
    if (s.pending_start < s.pending.size()) {
      const size_t n = std::min(size - count, s.pending.size() - s.pending_start);
      std::copy_n(s.pending.begin() + static_cast<std::ptrdiff_t>(s.pending_start), n,
                  buffer + count);
      s.pending_start += n;
      count += n;
      continue;
    }
    if (s.ended) break;
    s.pending.clear();
    s.pending_start = 0;
    const int channels = format_.channels;
    const size_t chunk = ChunkFrames(size - count);
    s.frames.resize(chunk * static_cast<size_t>(channels));
    std::string reason;
    // A long read decodes and mixes in a thread of its own (a short pass's is not worth one).
    if (!s.ahead && s.may_read_ahead && !s.ffmpeg && !s.stream &&
        static_cast<double>(s.frame - s.seek_frame) >= kReadAheadSeconds * format_.rate) {
      // A whole FLAC file decodes on helpers too, each block after a seek of its own decoder
      // (not one whose STREAMINFO gives no length: libsndfile's is then the largest count).
      std::vector<void*> helpers;
      if (s.flac && !format_.cut && format_.frames > s.frame && format_.frames < kKnownFrames &&
          format_.frames - s.frame > kHelpedFrames) {
        for (int i = 0; i < kHelpers; ++i) {
          SoundFormat format{};
          SoundFault fault{};
          void* helper = s.sndfile->decoder_open(s.bytes, SoundContainer::kFlac, format, fault);
          if (!helper) break;
          helpers.push_back(helper);
        }
        if (helpers.size() < 2) {
          for (void* helper : helpers) s.sndfile->decoder_close(helper);
          helpers.clear();
        }
      }
      s.ahead = std::make_unique<ReadAhead>(s.sndfile, s.decoder, channels, s.channel,
                                            !own_rate_, s.sums,
                                            "the " + s.container + " data is damaged",
                                            std::move(helpers), s.frame, format_.frames);
    }
    int64_t got = s.ahead ? s.ahead->Take(chunk, s.mono, s.sums, reason)
                          : s.DecoderRead(s.frames.data(), chunk, reason);
    if (got < 0) {
      // Nothing of the file decodes: it is refused. Otherwise what decoded before the damage
      // is the recording, and the warning says where it ended.
      if (!s.decoded_any) {
        s.failed = true;
        s.failure = reason;
        return {count, true, reason};
      }
      s.damaged = true;
      got = 0;
    }
    s.decoder_fresh = false;
    const size_t before = s.pending.size();
    if (own_rate_) {
      // The channels' mix (or the one channel asked for) itself, at the file's own rate.
      if (got == 0) {
        s.ended = true;
        if (format_.cut && s.decoded_any) s.damaged = true;
        continue;
      }
      s.decoded_any = true;
      s.frame += got;
      if (!s.ahead) s.Mix(static_cast<size_t>(got), channels, false);
      s.pending.insert(s.pending.end(), s.mono.begin(), s.mono.end());
      continue;
    }
    s.resampler_fed = true;
    if (got == 0) {
      s.resampler->Finish(s.pending);
      s.ended = true;
      if (format_.cut && s.decoded_any) s.damaged = true;
    } else {
      s.decoded_any = true;
      s.frame += got;
      if (!s.ahead) s.Mix(static_cast<size_t>(got), channels, true);
      s.in_count += got;
      s.resampler->Push(s.mono.data(), s.mono.size(), s.pending);
    }
    for (size_t i = before; i < s.pending.size(); ++i)
      s.out_energy += static_cast<double>(s.pending[i]) * s.pending[i];
    s.out_count += static_cast<int64_t>(s.pending.size() - before);
    // The settling before a seek's point is dropped.
    const auto drop = static_cast<size_t>(
        std::min<int64_t>(s.skip, static_cast<int64_t>(s.pending.size())));
    s.pending_start = drop;
    s.skip -= static_cast<int64_t>(drop);
  }
  return {count, false, {}};
}

