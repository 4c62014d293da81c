// SPDX-License-Identifier: MIT
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// The mode an ordinary new file gets: 0666 less the umask (mkstemp gives 0600).
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

int WriteFileWhole(const std::string& name, std::string_view bytes) {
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
  while (error == 0 && !bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      error = n < 0 ? errno : EIO;
    }
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(path.data(), name.c_str()) != 0) error = errno;
  if (error != 0) unlink(path.data());
  return error;
}
