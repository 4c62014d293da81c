#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages of a source tree as a packager does, in a scratch build folder with
# a maintainer address set, and checks them: lintian reports no error and no warning, each
# package's copyright file holds the licence as LICENSE has it, and its Description is one text.
#   check_packages.sh SOURCE SCRATCH [CMAKE OPTIONS...]
# CMAKE and CPACK name the tools, when not the ones on the PATH.
set -euo pipefail
cmake=${CMAKE:-cmake} cpack=${CPACK:-cpack}
src=$1 scratch=$2
shift 2
rm -rf "$scratch"
mkdir -p "$scratch"
log=$scratch/build.log
if ! { "$cmake" -S "$src" -B "$scratch" -DSPECAN_BUILD_TESTS=OFF -DSPECAN_BUILD_BENCH=OFF \
         "-DSPECAN_MAINTAINER=Pat Packager <pat@example.org>" "$@" &&
       "$cmake" --build "$scratch" -j4 &&
       (cd "$scratch" && "$cpack" -G DEB); } >"$log" 2>&1; then
  tail -30 "$log" >&2
  exit 1
fi
debs=("$scratch"/*.deb)
[ -e "${debs[0]}" ] || { echo "no packages built" >&2; exit 1; }

status=0
for deb in "${debs[@]}"; do
  package=$(dpkg-deb --field "$deb" Package)
  echo "$package: $(dpkg-deb --field "$deb" Version) $(dpkg-deb --field "$deb" Maintainer)"
  # Text joined as a CMake list would begin its lines with ';'.
  if dpkg-deb --field "$deb" Description | grep -q '^ *;'; then
    echo "$package: a line of the Description begins with ';'" >&2
    status=1
  fi
  # The licence paragraph of the copyright file, its lines unindented and "." for a blank one.
  licence=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright" |
    sed -n '/^License: MIT$/,$p' | sed '1d; s/^ //; s/^\.$//')
  if [ "$licence" != "$(cat "$src/LICENSE")" ]; then
    echo "$package: the copyright file does not hold LICENSE" >&2
    status=1
  fi
done
# --fail-on: a warning fails as an error does.
lintian --fail-on error,warning --tag-display-limit 0 "${debs[@]}" || status=1
exit $status
