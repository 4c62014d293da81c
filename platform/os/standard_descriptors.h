// SPDX-License-Identifier: MIT
#pragma once

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later takes a standard descriptor's number (and a write meant for standard error
// lands in it). Each is opened in the mode opposite to its use: standard input for writing,
// the outputs for reading, so a read or write on it fails with EBADF, as on the closed
// descriptor, and a closed output still reports its failure.
void OccupyClosedStandardDescriptors();
