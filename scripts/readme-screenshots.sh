#!/usr/bin/env bash
# Makes the README's pictures of the three tabs from the real window, with a
# small sample .gemini folder in the build tree's own Wine prefix, and of the icon.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
source "$ROOT/scripts/wine-env.sh"
wine_prefix_init

profile="$WINEPREFIX/drive_c/users/$(id -un)"
gemini="$profile/.gemini"
rm -rf "$gemini"
mkdir -p "$gemini/tmp"
cat > "$gemini/gemini.md" <<'TEXT'
# Project notes

- Answer in Japanese unless asked otherwise. 日本語で回答してください。
- Prefer small, reviewed changes; explain why, not only what.
- Run the tests before proposing a commit.
TEXT
printf '{\n  "theme": "Default",\n  "selectedAuthType": "oauth-personal"\n}\n' > "$gemini/settings.json"
printf 'メモ: 来週の打ち合わせ資料を確認する。\n' > "$gemini/メモ.txt"

mkdir -p "$ROOT/docs"
# The icon at 64 pixels, the seventh image in the .ico.
convert "$ROOT/src/app/icon/tessmire.ico[6]" -define png:exclude-chunks=date,time "$ROOT/docs/icon.png"
SELECT_FIRST_FILE=1 bash "$ROOT/scripts/screenshot.sh" "$ROOT/docs/files.png" Files
bash "$ROOT/scripts/screenshot.sh" "$ROOT/docs/backup.png" Backup/Sync
bash "$ROOT/scripts/screenshot.sh" "$ROOT/docs/settings.png" Settings
rm -rf "$gemini"
