// SPDX-License-Identifier: MIT
// The temporary file a result is written into before it takes its name. Its name is held
// where a signal handler can reach it, so that every way out that can be caught removes it:
// only SIGKILL can leave one behind, and the next run picks a fresh name beside it.
#pragma once

#include <string>

// Creates a new file named folder + ".specan-" and six random characters, mode 0600, open
// for writing; folder is empty or ends in "/". Gives the descriptor and sets path, or -1 with
// errno set. One temporary is held at a time.
int CreateTemporary(const std::string& folder, std::string* path);
// Renames the temporary to target; from then on it is no longer removed. Gives 0 or the errno.
int RenameTemporary(const char* target);
// Removes the temporary, if any. Only async-signal-safe calls: the fatal signals' handlers
// call it.
void RemoveTemporary();
// For a run whose console catches no signals (a pass run from the command line): SIGINT,
// SIGTERM, SIGHUP and SIGQUIT remove the temporary, then end the process by the same signal,
// as a script running the program in a loop expects. A signal ignored at the start stays
// ignored. A run-time error removes it too.
void RemoveTemporaryOnSignals();
