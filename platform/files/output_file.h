// SPDX-License-Identifier: MIT
// Result files written whole or not at all.
#pragma once

#include <string>
#include <string_view>

// What WriteFileWhole gives besides 0 and an errno: name is (a link to) a file this run has
// read samples from, and nothing was written.
inline constexpr int kTargetIsSampleFile = -1;

// Writes bytes to a temporary file in the folder of the file name stands for, flushes it to
// the disk and renames it onto that file: the file never holds a part of the contents, and a
// failure or a caught signal leaves no temporary behind.
// - A file that exists keeps its mode, and its owner and group where the process may set
//   them; one the process may not write is refused (EACCES), as a shell's ">" refuses it. A
//   new file gets 0666 less the umask. The rename gives a hard-linked file an inode of its own.
// - A symbolic link is followed, and stays: the file it names is replaced, or created when
//   it does not exist yet; a loop of links is refused (ELOOP).
// - An existing name that is no regular file (a FIFO, a terminal, /dev/null) is written as
//   it stands; a FIFO is waited for until it has a reader, beside the break key.
// - A folder, or a name ending in "/", is refused (EISDIR) before anything is created; so is
//   a file this run has read samples from (kTargetIsSampleFile).
// Returns 0, kTargetIsSampleFile, or the errno of the failure.
int WriteFileWhole(const std::string& name, std::string_view bytes);
