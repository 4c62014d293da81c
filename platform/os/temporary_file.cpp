// SPDX-License-Identifier: MIT
#include "platform/os/temporary_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/run_error.h"
#include "platform/os/fatal_signal_hooks.h"

namespace {

constexpr char kPrefix[] = ".specan-";
constexpr int kRandomLength = 6;
constexpr int kAttempts = 100;  // names already taken before giving up, as mkstemp does

// The name of the temporary, read by the signal handlers; empty when there is none. Written
// only with the fatal signals blocked, so a handler never sees half a name.
char pending[4096 + sizeof kPrefix + kRandomLength];
volatile sig_atomic_t held = 0;

// The signals whose handlers remove the temporary; blocked while it is created and renamed,
// so that none arrives between the file's coming (or going) and the note of it.
sigset_t FatalSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

void RandomName(char* out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness: the clock and the process, as mkstemp falls back to.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(getpid()) << 20) ^
                             static_cast<unsigned long long>(now.tv_sec);
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  for (int i = 0; i < kRandomLength; ++i) out[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  out[kRandomLength] = '\0';
}

// Every way out removes the temporary: registered before the first one is made.
void RegisterRemoval() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  SetRunCleanup(RemoveTemporary);
  AddFatalSignalHook(RemoveTemporary);
}

}  // namespace

int CreateTemporary(const std::string& folder, std::string* path) {
  if (folder.size() + sizeof kPrefix + kRandomLength > sizeof pending) {
    errno = ENAMETOOLONG;
    return -1;
  }
  RegisterRemoval();
  const sigset_t fatal = FatalSignals();
  sigset_t before;
  int fd = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts && (error == EEXIST || error == EINTR); ++attempt) {
    sigprocmask(SIG_BLOCK, &fatal, &before);
    std::memcpy(pending, folder.data(), folder.size());
    std::memcpy(pending + folder.size(), kPrefix, sizeof kPrefix - 1);
    RandomName(pending + folder.size() + sizeof kPrefix - 1);
    fd = open(pending, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    error = fd < 0 ? errno : 0;
    held = fd >= 0;
    if (fd >= 0) *path = pending;
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  errno = error;
  return fd;
}

int RenameTemporary(const char* target) {
  if (!held) return ENOENT;
  const sigset_t fatal = FatalSignals();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &fatal, &before);
  int error = 0;
  do {
    error = rename(pending, target) == 0 ? 0 : errno;
  } while (error == EINTR);
  if (error == 0) held = 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return error;
}

void RemoveTemporary() {
  if (!held) return;
  const int saved_errno = errno;
  unlink(pending);
  held = 0;
  errno = saved_errno;
}
