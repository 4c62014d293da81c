// SPDX-License-Identifier: MIT
#include "platform/os/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void OccupyClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower ones are open by now, so open gives fd itself; not close-on-exec, so that a
    // child meets its standard descriptors as this process did.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (null < 0 || null == fd) continue;
    dup2(null, fd);
    close(null);
  }
}
