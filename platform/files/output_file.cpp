// SPDX-License-Identifier: MIT
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/os/write_all.h"

namespace {

// The mode an ordinary new file gets: 0666 less the umask (mkstemp gives 0600).
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// An existing file that is no regular file (a pipe, a terminal, /dev/null) is written as it
// stands: renaming over it would replace the device's name itself.
int WriteInPlace(const std::string& name, std::string_view bytes) {
  const int fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = WriteAll(fd, bytes);
  if (close(fd) != 0 && error == 0) error = errno;
  return error;
}

int ReplaceWhole(const std::string& name, std::string_view bytes) {
  // A short fixed temporary name: name's own base with a suffix could pass the folder's
  // name length limit.
  const size_t slash = name.rfind('/');
  std::string temp = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  temp += ".specan-XXXXXX";
  std::vector<char> path(temp.begin(), temp.end());
  path.push_back('\0');
  const int fd = mkstemp(path.data());
  if (fd < 0) return errno;

  int error = 0;
  if (fchmod(fd, NewFileMode()) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(path.data(), name.c_str()) != 0) error = errno;
  if (error != 0) unlink(path.data());
  return error;
}

}  // namespace

int WriteFileWhole(const std::string& name, std::string_view bytes) {
  // A folder is refused before anything is created: renaming a temporary onto it would fail
  // with whichever error the kernel picks ("Directory not empty" for an empty folder).
  struct stat target{};
  if (!name.empty() && name.back() == '/') return EISDIR;
  if (stat(name.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return EISDIR;
  if (stat(name.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
    return WriteInPlace(name, bytes);
  // A link to a file: the file it names is replaced, and the link stays.
  struct stat link{};
  if (lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* resolved = realpath(name.c_str(), nullptr)) {
      const std::string file = resolved;
      std::free(resolved);
      return ReplaceWhole(file, bytes);
    }
  }
  return ReplaceWhole(name, bytes);
}
