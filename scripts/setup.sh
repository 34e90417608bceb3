#!/usr/bin/env bash
# Installs what building and testing Tessmire on Debian needs, unpacks
# Dear ImGui (1.92 or later) from Debian's source package into .cache/imgui,
# and the UI Automation headers and import library of Debian 13's MinGW-w64
# (12) into .cache/mingw-w64-uia: Debian 12's MinGW-w64 10 has only the base
# provider interfaces. Only those files are taken; the compiler, its runtime
# and every other header stay Debian 12's, so nothing else in the executable
# changes. Safe to run again: it only does what is still missing.
# IMGUI_SOURCE_VERSION=<version> asks for that exact source version of imgui,
# and MINGW_W64_UIA_VERSION=<version> for that exact version of Debian 13's
# mingw-w64-common and mingw-w64-x86-64-dev (the ones a release's .buildinfo
# names), not the newest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="$ROOT/.cache"
IMGUI_LINK="$CACHE/imgui"
UIA_LINK="$CACHE/mingw-w64-uia"
UIA_SUITE=trixie # Debian 13

PACKAGES=(
  cmake make g++-mingw-w64-x86-64-posix googletest
  wine wine64 xvfb xdotool x11-utils imagemagick locales
  fonts-noto-cjk fonts-symbola fonts-lohit-deva python3-fonttools
  dpkg-dev clang-format unzip fakeroot git
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The tests read Japanese text from the debugger output, which Wine passes
# through the locale's code page: they need a Japanese UTF-8 locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "setup: generating the ja_JP.UTF-8 locale"
  $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

# The MinGW posix flavour is needed for std::thread in the tests.
if command -v update-alternatives >/dev/null; then
  $SUDO update-alternatives --set x86_64-w64-mingw32-g++ /usr/bin/x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || true
  $SUDO update-alternatives --set x86_64-w64-mingw32-gcc /usr/bin/x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1 || true
fi

imgui_version_ok() { # $1 = folder holding imgui.h
  local num
  num=$(sed -n 's/^#define IMGUI_VERSION_NUM[[:space:]]*\([0-9]*\).*/\1/p' "$1/imgui.h" 2>/dev/null)
  [ -n "$num" ] && [ "$num" -ge 19200 ] && [ -f "$1/backends/imgui_impl_win32.cpp" ] && [ -f "$1/backends/imgui_impl_dx11.cpp" ]
}

# Unpacked sources live in .cache/imgui-src-<Debian version>/.
pinned_ok() {
  [ -z "${IMGUI_SOURCE_VERSION:-}" ] || case "$(readlink "$IMGUI_LINK")" in
    */imgui-src-"$IMGUI_SOURCE_VERSION"/*) true ;;
    *) false ;;
  esac
}

# The UI Automation files are there, with the pattern interfaces (ITextRangeProvider
# is the last of them MinGW-w64 10 lacks), and of the version asked for.
uia_ok() {
  grep -q 'ITextRangeProvider' "$UIA_LINK/include/uiautomationcore.h" 2>/dev/null &&
    [ -f "$UIA_LINK/lib/libuiautomationcore.a" ] && [ -f "$UIA_LINK/VERSION" ] &&
    { [ -z "${MINGW_W64_UIA_VERSION:-}" ] || [ "$(cat "$UIA_LINK/VERSION")" = "$MINGW_W64_UIA_VERSION" ]; }
}

imgui_ready=false
if imgui_version_ok "$IMGUI_LINK" && pinned_ok; then
  imgui_ready=true
  echo "setup: Dear ImGui $(sed -n 's/^#define IMGUI_VERSION[[:space:]]*"\(.*\)"/\1/p' "$IMGUI_LINK/imgui.h") in $IMGUI_LINK"
fi
uia_ready=false
if uia_ok; then
  uia_ready=true
  echo "setup: MinGW-w64 $(cat "$UIA_LINK/VERSION")'s UI Automation headers in $UIA_LINK"
fi
if $imgui_ready && $uia_ready; then
  exit 0
fi

# Source entries for Debian's newer suites, derived from the archive this
# machine already uses (the entry labelled "Debian"), kept in a private apt
# state so the machine's own apt configuration is left alone.
APT="$CACHE/apt"
mkdir -p "$APT/sources.d" "$APT/lists/partial" "$APT/archives/partial"
uris=$(apt-get indextargets --format '$(LABEL) $(REPO_URI)' 2>/dev/null | awk '$1 == "Debian" { print $2 }' | sort -u)
if [ -z "$uris" ]; then
  echo "setup: no Debian archive found in this machine's apt sources" >&2
  exit 1
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  echo "Types: deb-src"
  echo "URIs: $(echo $uris)"
  echo "Suites: unstable testing experimental"
  echo "Components: main"
  echo "Signed-By: $keyring"
} > "$APT/sources.d/imgui-src.sources"
# Binary entries for Debian 13 only, by its name (not "stable", which moves on).
# Architecture-independent packages are listed in each architecture's index too;
# the separate "all" index is not needed.
{
  echo "Types: deb"
  echo "URIs: $(echo $uris)"
  echo "Suites: $UIA_SUITE"
  echo "Components: main"
  echo "Architectures: $(dpkg --print-architecture)"
  echo "Signed-By: $keyring"
} > "$APT/sources.d/mingw-w64-uia.sources"
APTOPTS=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$APT/sources.d"
         -o "Dir::State::Lists=$APT/lists" -o "Dir::Cache::archives=$APT/archives"
         -o "APT::Sandbox::User=root")
apt-get "${APTOPTS[@]}" update -q >/dev/null

if ! $imgui_ready; then
  # The pinned version, else the newest imgui source version that is 1.92 or
  # later, whichever suite has it.
  version="${IMGUI_SOURCE_VERSION:-}"
  if [ -z "$version" ]; then
    version=$(apt-cache "${APTOPTS[@]}" showsrc imgui 2>/dev/null | awk '/^Package: /{p=$2} /^Version: /{ if (p=="imgui") print $2 }' |
      while read -r v; do
        if dpkg --compare-versions "$v" ge 1.92~; then echo "$v"; fi
      done | sort -V | tail -1)
  fi
  if [ -z "$version" ]; then
    echo "setup: no imgui source package of version 1.92 or later found" >&2
    exit 1
  fi
  echo "setup: fetching Debian source package imgui $version"
  work="$CACHE/imgui-src-$version"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get "${APTOPTS[@]}" source -q "imgui=$version" >/dev/null)
  dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'imgui-*' | head -1)
  if ! imgui_version_ok "$dir"; then
    echo "setup: $dir does not hold Dear ImGui 1.92 or later with the Win32 and DirectX 11 backends" >&2
    exit 1
  fi
  ln -sfn "$dir" "$IMGUI_LINK"
  echo "setup: Dear ImGui $(sed -n 's/^#define IMGUI_VERSION[[:space:]]*"\(.*\)"/\1/p' "$IMGUI_LINK/imgui.h") in $IMGUI_LINK"
fi

# The headers come from mingw-w64-common, the import library from
# mingw-w64-x86-64-dev: unpacked (not installed) into
# .cache/mingw-w64-<version>/, of which include/ and lib/ keep the UI
# Automation files alone.
if ! $uia_ready; then
  uia_version="${MINGW_W64_UIA_VERSION:-}"
  if [ -z "$uia_version" ]; then
    uia_version=$(apt-cache "${APTOPTS[@]}" show "mingw-w64-x86-64-dev/$UIA_SUITE" 2>/dev/null |
      sed -n 's/^Version: //p' | sort -V | tail -1)
  fi
  if [ -z "$uia_version" ]; then
    echo "setup: no mingw-w64-x86-64-dev found in Debian's $UIA_SUITE" >&2
    exit 1
  fi
  echo "setup: fetching Debian $UIA_SUITE's mingw-w64-common and mingw-w64-x86-64-dev $uia_version"
  work="$CACHE/mingw-w64-$uia_version"
  rm -rf "$work"
  mkdir -p "$work/debs" "$work/unpacked" "$work/include" "$work/lib"
  (cd "$work/debs" && apt-get "${APTOPTS[@]}" download -q "mingw-w64-common=$uia_version" \
    "mingw-w64-x86-64-dev=$uia_version" >/dev/null)
  for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/unpacked"; done
  cp "$work"/unpacked/usr/share/mingw-w64/include/uiautomation*.h "$work/include/"
  cp "$work/unpacked/usr/x86_64-w64-mingw32/lib/libuiautomationcore.a" "$work/lib/"
  echo "$uia_version" >"$work/VERSION"
  rm -rf "$work/debs" "$work/unpacked"
  ln -sfn "mingw-w64-$uia_version" "$UIA_LINK" # relative: the cache may be reached through a link
  if ! uia_ok; then
    echo "setup: $work does not hold the UI Automation pattern interfaces" >&2
    exit 1
  fi
  echo "setup: MinGW-w64 $uia_version's UI Automation headers in $UIA_LINK"
fi
