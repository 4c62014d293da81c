// SPDX-License-Identifier: MIT
#pragma once

// Asks for the file name and proves the file can be opened.
void OpenDataFile();
// Reads the file into SampleBuffer and closes both openings.
void LoadSamples();
