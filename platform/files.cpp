// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/run_error.h"

namespace {
constexpr int kStandardInput = 0;
}  // namespace

int FileErrorNumber(int err) {
  switch (err) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return kErrorDriveNotReady;
    case EIO: return kErrorDataError;
    default: return kErrorGeneralFailure;
  }
}

FileResult FileOpen(const char* name) {
  if (name[0] == '\0') return {kStandardInput, 0};
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);  // a FIFO's open waits for a writer and can be interrupted
  if (fd < 0) return {-1, FileErrorNumber(errno)};
  // Linux opens a directory read-only without complaint; only its read would fail.
  struct stat st{};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    return {-1, FileErrorNumber(err)};
  }
  return {fd, 0};
}

ReadResult FileRead(int handle, uint8_t* buffer, size_t size) {
  for (;;) {
    const ssize_t n = read(handle, buffer, size);
    if (n >= 0) return {static_cast<size_t>(n), 0};
    if (errno != EINTR) return {0, FileErrorNumber(errno)};
  }
}

void FileClose(int handle) {
  if (handle != kStandardInput && handle >= 0) close(handle);
}
