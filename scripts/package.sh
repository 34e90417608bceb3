#!/usr/bin/env bash
# Builds the release configuration and packs it for Windows users:
# dist/tessmire-<version>-win64.zip, its sha256sum line, and a .buildinfo that
# records what the bytes were made from. One commit built with the same tools
# gives the same zip, byte for byte, whoever builds it, wherever and whenever:
# anyone can rebuild a release and compare the checksums.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${RELEASE_BUILD_DIR:-$ROOT/build-release}"
DIST="$ROOT/dist"

# The one date the release carries is the commit's: the linker, strip and the
# zip writer all take it from SOURCE_DATE_EPOCH. A build from a source tarball
# sets it by hand.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if ! SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null)"; then
    echo "package: not a git checkout: set SOURCE_DATE_EPOCH to the release's date (seconds since 1970)" >&2
    exit 1
  fi
fi
export SOURCE_DATE_EPOCH
# Zip entry times are written in local time, sorting follows the locale, and
# new files take the umask: none of the builder's own settings may show.
export TZ=UTC LC_ALL=C
umask 022

# Optimised, without the tests; build.sh installs what is missing first.
BUILD_DIR="$BUILD" bash "$ROOT/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTESSMIRE_BUILD_TESTS=OFF

# The name (with the version from project()) as CMake gave it.
name="$(sed -n 's/^TESSMIRE_PACKAGE_NAME:INTERNAL=//p' "$BUILD/CMakeCache.txt")"
if [ -z "$name" ]; then
  echo "package: no package name in $BUILD/CMakeCache.txt" >&2
  exit 1
fi

# What install() puts in the zip, the executable stripped, in one folder named
# like the zip, so that "Extract here" never scatters the files.
stage="$BUILD/package"
rm -rf "$stage"
cmake --install "$BUILD" --prefix "$stage/$name" --strip >/dev/null

# CMake's zip writer adds the files in the order it is given them, so they go
# in sorted by name rather than in the order the file system lists them. It
# records each file's owner; under fakeroot that is root (0), not the builder.
mkdir -p "$DIST"
rm -f "$DIST/$name.zip" "$DIST/$name.zip.sha256" "$DIST/$name.buildinfo"
(
  cd "$stage"
  find "$name" -type f | sort >"$BUILD/package-files.txt"
  fakeroot cmake -E tar cf "$DIST/$name.zip" --format=zip --files-from="$BUILD/package-files.txt"
)

# Written from inside dist/, so the line names the zip alone and
# `sha256sum -c` works wherever the two files are put side by side.
(cd "$DIST" && sha256sum "$name.zip" >"$name.zip.sha256")

# What decides the bytes, for whoever rebuilds this release: the commit and the
# versions of the tools. Nothing about the machine, the folder or the time.
imgui="$(sed -n 's/^IMGUI_DIR:PATH=//p' "$BUILD/CMakeCache.txt")"
imgui_version="$(sed -n 's/^#define IMGUI_VERSION[[:space:]]*"\(.*\)"/\1/p' "$imgui/imgui.h")"
if [ -f "$imgui/debian/changelog" ]; then
  imgui_version="$imgui_version, Debian source package imgui $(dpkg-parsechangelog -l "$imgui/debian/changelog" -S Version)"
fi
uia="$(sed -n 's/^UIA_DIR:PATH=//p' "$BUILD/CMakeCache.txt")"
uia_version="$(cat "$uia/VERSION" 2>/dev/null || echo unknown)"
commit="$(git -C "$ROOT" rev-parse HEAD 2>/dev/null || echo unknown)"
tree=clean
if [ "$commit" = unknown ] || [ -n "$(git -C "$ROOT" status --porcelain 2>/dev/null)" ]; then tree=modified; fi
{
  echo "Tessmire release build: $name.zip"
  echo "commit: $commit"
  echo "tree: $tree"
  echo "SOURCE_DATE_EPOCH: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"
  echo "sha256: $(cut -d' ' -f1 "$DIST/$name.zip.sha256")"
  echo "Dear ImGui: $imgui_version"
  echo "UI Automation headers and import library: Debian 13 mingw-w64-common and mingw-w64-x86-64-dev $uia_version"
  echo "Debian packages:"
  for p in g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev \
    cmake libarchive13; do
    echo "  $p $(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || echo 'not installed')"
  done
} >"$DIST/$name.buildinfo"

echo "package: $DIST/$name.zip ($(stat -c %s "$DIST/$name.zip") bytes)"
cat "$DIST/$name.zip.sha256"
