#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a source includes a folder above its own.

The folders, lowest first; each may include itself and those below it:
  core/      the record, the numeric conventions, the run-time error
  platform/  console, clock, files, the graphics surface and its presenters
  signal/    loading and conditioning the samples
  spectrum/  the transform, magnitudes and the peak
  display/   the plots and the label
  run/       the entry, the pass cycle, the dialog
tests/, bench/ and tools/ stand outside and may include anything.
"""
import pathlib
import re
import sys

LAYERS = ["core", "platform", "signal", "spectrum", "display", "run"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def violations(root):
    for folder in LAYERS:
        rank = LAYERS.index(folder)
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, text in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                target = match.group(1).split("/")[0]
                if target not in LAYERS:
                    yield f"{path.relative_to(root)}:{number}: includes \"{match.group(1)}\", outside the layers"
                elif LAYERS.index(target) > rank:
                    yield f"{path.relative_to(root)}:{number}: {folder}/ includes {target}/, which is above it"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = list(violations(root.resolve()))
    for line in found:
        print(line)
    print(f"layers: {len(found)} includes out of order")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
