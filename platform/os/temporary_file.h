// SPDX-License-Identifier: MIT
// The temporary file a result is written into before it takes its name. Its name is held
// where a signal handler can reach it, so that every way out that can be caught (a run-time
// error, the break, a fatal signal) removes it: only SIGKILL can leave one behind, and the
// next run picks a fresh name beside it.
#pragma once

#include <string>

// Creates a new file named folder + ".specan-" and six random characters, mode 0600, open
// for writing; folder is empty or ends in "/". Gives the descriptor and sets path, or -1 with
// errno set. One temporary is held at a time.
int CreateTemporary(const std::string& folder, std::string* path);
// Renames the temporary to target; from then on it is no longer removed. Gives 0 or the errno.
int RenameTemporary(const char* target);
// Removes the temporary, if any. Only async-signal-safe calls: it runs on the way out, from
// EndRun and from the deaths by a signal (registered there at the first temporary).
void RemoveTemporary();
