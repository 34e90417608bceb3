#!/usr/bin/env bash
# The download as a user gets it: the zip scripts/package.sh made and its
# checksum file, the files in the zip, and the unpacked tessmire.exe under Wine
# (the executable-format tests, then a start and close from its own folder).
# Usage: package_test.sh ZIP WORK_FOLDER WINE OBJDUMP EXE_FORMAT_TEST PACKAGE_TEST
set -euo pipefail
zip="$1" work="$2" wine="$3" objdump="$4" format_test="$5" package_test="$6"
name="$(basename "$zip" .zip)"

if [ ! -f "$zip" ]; then
  # CI packages first and sets TESSMIRE_REQUIRE_PACKAGE=1: there a missing zip
  # is a failure. Elsewhere it is a skip (ctest's SKIP_RETURN_CODE).
  if [ "${TESSMIRE_REQUIRE_PACKAGE:-0}" = 1 ]; then
    echo "package test: $zip is missing" >&2
    exit 1
  fi
  echo "package test: skipped, no $zip: run scripts/package.sh first"
  exit 77
fi

# The checksum file holds one sha256sum line that names the zip beside it.
cd "$(dirname "$zip")"
sha256sum --check --strict "$name.zip.sha256"
if [ "$(wc -l <"$name.zip.sha256")" != 1 ] || [ "$(cut -d' ' -f3- "$name.zip.sha256")" != "$name.zip" ]; then
  echo "package test: $name.zip.sha256 is not the one line for $name.zip" >&2
  exit 1
fi

# Exactly these files, in one folder named like the zip.
expected="$(printf '%s\n' "$name/LICENSE" "$name/README.md" "$name/THIRD-PARTY-NOTICES.txt" "$name/tessmire.exe")"
listed="$(unzip -Z1 "$name.zip" | LC_ALL=C sort)"
if [ "$listed" != "$expected" ]; then
  printf 'package test: the zip holds\n%s\ninstead of\n%s\n' "$listed" "$expected" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work"
unzip -q "$name.zip" -d "$work"
exe="$work/$name/tessmire.exe"

# Stripped: the debug sections are most of an unstripped build's size.
if "$objdump" -h "$exe" | grep -q ' \.debug'; then
  echo "package test: $exe has debug sections" >&2
  exit 1
fi

# The Windows side: TESSMIRE_EXE points the test programs at the unpacked copy.
TESSMIRE_EXE="$(winepath -w "$exe")"
export TESSMIRE_EXE
"$wine" "$format_test"
"$wine" "$package_test"
echo "package test: $name.zip checked"
