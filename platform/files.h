// SPDX-License-Identifier: MIT
// Files by name, read-only. An empty name stands for standard input, which is never closed.
// Failures come back as the system's error numbers (2, 3, 4, 5, 152, 154, 162).
#pragma once

#include <cstddef>
#include <cstdint>

struct FileResult {
  int Handle;  // valid when Error == 0
  int Error;
};

// Opens an existing file read-only; a directory is refused (access denied).
FileResult FileOpen(const char* name);
// Reads up to size bytes; Count 0 means end of file.
struct ReadResult {
  size_t Count;
  int Error;
};
ReadResult FileRead(int handle, uint8_t* buffer, size_t size);
// Failures on closing are ignored; standard input stays open.
void FileClose(int handle);

// The error number that an errno value of an opening or a read gives.
int FileErrorNumber(int err);
