#!/usr/bin/env bash
# The download as a user gets it: the zip scripts/package.sh made and its
# checksum file, the files in the zip, and the unpacked tessmire.exe under Wine
# (the executable-format tests, a start and close from its own folder, and
# libraries planted beside it or in its start folder never loading).
# Usage: package_test.sh ZIP WORK_FOLDER WINE OBJDUMP EXE_FORMAT_TEST PACKAGE_TEST APP_TEST SOURCE_FOLDER
set -euo pipefail
zip="$1" work="$2" wine="$3" objdump="$4" format_test="$5" package_test="$6" app_test="$7" source="$8"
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

# The release's one date, the commit's, is the executable's link time; the
# folder it was built in appears nowhere in it.
buildinfo="$(dirname "$zip")/$name.buildinfo"
if [ -f "$buildinfo" ]; then
  header="$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')"
  stamp="$(od -An -t u4 -j $((header + 8)) -N 4 "$exe" | tr -d ' ')"
  epoch="$(sed -n 's/^SOURCE_DATE_EPOCH: \([0-9]*\).*/\1/p' "$buildinfo")"
  if [ "$stamp" != "$epoch" ]; then
    echo "package test: the executable's time stamp is $stamp, not SOURCE_DATE_EPOCH $epoch from $buildinfo" >&2
    exit 1
  fi
fi
if grep -q -a -F "$source" "$exe"; then
  echo "package test: $exe holds the path of the folder it was built in, $source" >&2
  exit 1
fi

# The Windows side: TESSMIRE_EXE points the test programs at the unpacked copy.
TESSMIRE_EXE="$(winepath -w "$exe")"
export TESSMIRE_EXE
"$wine" "$format_test"
"$wine" "$package_test"
"$wine" "$app_test" --gtest_filter='Places/PlantedLibraryTest.*'
echo "package test: $name.zip checked"
