// SPDX-License-Identifier: MIT
#include "run/live_source.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/run_error.h"
#include "platform/files/files.h"

namespace {

class RawSource : public LiveSource {
 public:
  RawSource(int fd, bool own) : fd_(fd), own_(own) {
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      regular_ = true;
      const off_t at = lseek(fd, 0, SEEK_CUR);
      length_ = at >= 0 ? st.st_size - at : -1;
    }
  }
  ~RawSource() override {
    if (own_) FileClose(fd_);
  }
  ssize_t Read(uint8_t* out, size_t max) override {
    if (!regular_) {
      // A pipe, a FIFO or a device is read only when it has something: the run never
      // blocks in a read, where the break and the frame clock would wait.
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return -1;
    }
    const ssize_t n = read(fd_, out, max);
    if (n >= 0) return n;
    if (errno == EINTR || errno == EAGAIN) return -1;
    CurrentPlace = "LoadSamples";
    RunError(FileErrorNumber(errno));
  }
  int WaitFd() const override { return regular_ ? -1 : fd_; }
  bool IsRecording() const override { return regular_; }
  int64_t Length() const override { return length_; }

 private:
  int fd_;
  bool own_;
  bool regular_ = false;
  int64_t length_ = -1;
};

}  // namespace

std::unique_ptr<LiveSource> OpenRawSource(const std::string& name) {
  if (name == "-") return std::make_unique<RawSource>(STDIN_FILENO, false);
  const FileResult opened = FileOpen(name.c_str());
  if (opened.error != 0) {
    CurrentPlace = "OpenDataFile";
    RunError(opened.error);
  }
  // A FIFO opened before its writer came would read as ended.
  FileAwaitWriter(opened.handle);
  return std::make_unique<RawSource>(opened.handle, true);
}
