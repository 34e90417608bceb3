#!/usr/bin/env bash
# Anyone who rebuilds a release gets the same zip, byte for byte. The zip that
# scripts/package.sh made in ROOT is built again from the commit its .buildinfo
# names: from a fresh clone, in a folder whose path has another length (on
# another file system where one is at hand, since file systems list a folder's
# files in different orders), by another user when this runs as root, with
# another time zone, locale and umask, and later. The two zips must be the same
# file; when they are not, this names the files inside that differ, or says
# that only the zip's own records do.
# Usage: reproducible_test.sh ROOT ZIP WORK_FOLDER
set -euo pipefail
root="$1" zip="$2" work="$3"
name="$(basename "$zip" .zip)"
buildinfo="$(dirname "$zip")/$name.buildinfo"

# CI packages a clean clone first and sets TESSMIRE_REQUIRE_PACKAGE=1: there
# anything missing is a failure. Elsewhere it is a skip (ctest's SKIP_RETURN_CODE).
skip_or_fail() {
  if [ "${TESSMIRE_REQUIRE_PACKAGE:-0}" = 1 ]; then
    echo "reproducible test: $1" >&2
    exit 1
  fi
  echo "reproducible test: skipped: $1"
  exit 77
}
if [ ! -f "$zip" ] || [ ! -f "$buildinfo" ]; then
  skip_or_fail "no $zip with its .buildinfo: run scripts/package.sh first"
fi
commit="$(sed -n 's/^commit: //p' "$buildinfo")"
if [ "$(sed -n 's/^tree: //p' "$buildinfo")" != clean ]; then
  skip_or_fail "$zip was built with uncommitted changes, which a rebuild from the commit cannot have: commit, then run scripts/package.sh"
fi

rm -rf "$work"
mkdir -p "$work"
# A tmpfs lists files in the order they were made, unlike the disk ROOT is on.
base="$work"
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ "$(stat -f -c %T "$root")" != tmpfs ] &&
  [ -w /dev/shm ]; then
  base="$(mktemp -d /dev/shm/tessmire-rebuild.XXXXXX)"
  trap 'rm -rf "$base"' EXIT
fi
source="$base/a-second-build-in-a-folder-with-a-longer-path/tessmire"
git clone -q --no-checkout "$root" "$source"
git -C "$source" checkout -q "$commit"
# Dear ImGui and the UI Automation headers as the first build had them (setup.sh
# would otherwise fetch them again).
mkdir -p "$source/.cache"
ln -s "$(readlink -f "$root/.cache/imgui")" "$source/.cache/imgui"
ln -s "$(readlink -f "$root/.cache/mingw-w64-uia")" "$source/.cache/mingw-w64-uia"

# Another builder: as root, the user nobody builds the second zip.
as_builder=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chown -R 65534:65534 "$base"
  as_builder=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$base")
fi
sleep 1 # at least a second after the first build, even on the fastest machine
echo "reproducible test: building $commit again in $source${as_builder:+ as user 65534}"
(
  umask 077
  "${as_builder[@]}" env -u SOURCE_DATE_EPOCH -u BUILD_DIR -u RELEASE_BUILD_DIR \
    TZ=Asia/Tokyo LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 bash "$source/scripts/package.sh"
) >"$work/second-build.log" 2>&1 || {
  tail -20 "$work/second-build.log" >&2
  echo "reproducible test: the second build failed (log: $work/second-build.log)" >&2
  exit 1
}
second="$source/dist/$name.zip"
cp "$second" "$work/second.zip"

if cmp -s "$zip" "$second"; then
  echo "reproducible test: the rebuilt $name.zip is the same file: $(sha256sum <"$second" | cut -d' ' -f1)"
  exit 0
fi

# Which files inside differ, if any.
echo "reproducible test: the rebuilt $name.zip differs from $zip" >&2
unzip -q "$zip" -d "$work/first"
unzip -q "$second" -d "$work/second"
differing=0
while IFS= read -r file; do
  if [ ! -f "$work/first/$file" ]; then
    echo "  only in the rebuilt zip: $file" >&2
  elif [ ! -f "$work/second/$file" ]; then
    echo "  missing from the rebuilt zip: $file" >&2
  elif ! cmp -s "$work/first/$file" "$work/second/$file"; then
    echo "  differs: $file, in $(cmp -l "$work/first/$file" "$work/second/$file" | wc -l) bytes, first at offsets:" \
      "$(cmp -l "$work/first/$file" "$work/second/$file" | head -4 | awk '{ printf "%d ", $1 - 1 }')" >&2
  else
    continue
  fi
  differing=$((differing + 1))
done < <( (cd "$work/first" && find . -type f; cd "$work/second" && find . -type f) | LC_ALL=C sort -u)
if [ "$differing" = 0 ]; then
  echo "  the files inside are the same: only the zip's own records differ (entry order, times, owners or permissions):" >&2
  diff <(cd "$(dirname "$zip")" && zipinfo -v "$(basename "$zip")" | sed 1,2d) \
    <(cd "$work" && zipinfo -v second.zip | sed 1,2d) | head -30 >&2 || true
fi
exit 1
