#!/usr/bin/env bash
# Builds the release configuration and packs it for Windows users: CPack writes
# dist/tessmire-<version>-win64.zip, and beside it goes the sha256sum line for it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${RELEASE_BUILD_DIR:-$ROOT/build-release}"
DIST="$ROOT/dist"

# Optimised, without the tests; build.sh installs what is missing first.
BUILD_DIR="$BUILD" bash "$ROOT/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTESSMIRE_BUILD_TESTS=OFF

# The name (with the version from project()) as CMake gave it to CPack.
name="$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$BUILD/CPackConfig.cmake")"
if [ -z "$name" ]; then
  echo "package: no package name in $BUILD/CPackConfig.cmake" >&2
  exit 1
fi
# CPack installs the stripped executable and the texts into a staging folder and zips that.
(cd "$BUILD" && cpack -G ZIP)
mkdir -p "$DIST"
mv -f "$BUILD/$name.zip" "$DIST/$name.zip"
# Written from inside dist/, so the line names the zip alone and
# `sha256sum -c` works wherever the two files are put side by side.
(cd "$DIST" && sha256sum "$name.zip" >"$name.zip.sha256")
echo "package: $DIST/$name.zip ($(stat -c %s "$DIST/$name.zip") bytes)"
