// SPDX-License-Identifier: MIT
#include "platform/files.h"

FileResult FileOpen(const char*) { return {0, 0}; }
ReadResult FileRead(int, uint8_t*, size_t) { return {0, 0}; }
void FileClose(int) {}
