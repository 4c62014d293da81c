// SPDX-License-Identifier: MIT
#include "platform/os/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

// Drops what each write took from the front of the view until nothing is left; empty input gives 0
// without a write.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, -1);
    } else {
      // A write of 0 sets no errno, hence EIO.
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}
