# Sourced by the scripts: a Wine prefix of the build tree's own, never the
# user's default one.
: "${BUILD:?}"
export WINEPREFIX="$BUILD/wineprefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# Set, the Gemini CLI's home would take the program to the user's own .gemini
# folder (Wine hands Unix variables on): the prefix's profile is used instead.
unset GEMINI_CLI_HOME

# Creates the prefix once; later runs reuse it.
wine_prefix_init() {
  # The marker names the version of this set-up: a prefix made by an older one is made anew.
  if [ -f "$WINEPREFIX/.tessmire-ready-3" ]; then return 0; fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  echo "wine: creating prefix $WINEPREFIX"
  # No add-on downloads: mscoree and mshtml are not needed.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
  wineserver -w
  # Without a window manager Wine then draws its own frames, with a working
  # close box, and windows close at once instead of after a delay.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # Wine shows keyboard cues (focus rectangles) before any key is used; Windows,
  # as it comes, does not: its user preferences, with that bit (0x20) clear.
  wine reg add 'HKCU\Control Panel\Desktop' /v UserPreferencesMask /t REG_BINARY /d 1000028012000000 /f >/dev/null 2>&1
  wineserver -w
  # The profile's shell folders are links into the Linux home: cut them.
  local users="$WINEPREFIX/drive_c/users"
  find "$users" -mindepth 2 -maxdepth 3 -type l -print0 2>/dev/null | while IFS= read -r -d '' link; do
    rm -f "$link" && mkdir -p "$link"
  done
  # Fonts standing in for Windows' own, under their file and family names:
  # Meiryo (a Japanese font without Hangul, simplified Chinese or emoji),
  # Segoe UI Emoji, Malgun Gothic, Microsoft YaHei and Nirmala UI. Installed
  # as Windows installs fonts, with an entry each under the Fonts key, which
  # is where DirectWrite finds them.
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/make-test-fonts.py" "$fonts"
  local reg="$WINEPREFIX/drive_c/windows/temp/tessmire-fonts.reg"
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts]\r\n'
    printf '"Meiryo & Meiryo Italic & Meiryo UI & Meiryo UI Italic (TrueType)"="meiryo.ttc"\r\n'
    printf '"Segoe UI Emoji (TrueType)"="seguiemj.ttf"\r\n'
    printf '"Malgun Gothic (TrueType)"="malgun.ttf"\r\n'
    printf '"Microsoft YaHei & Microsoft YaHei UI (TrueType)"="msyh.ttc"\r\n'
    printf '"Nirmala UI (TrueType)"="Nirmala.ttf"\r\n'
  } >"$reg"
  wine regedit /S 'C:\windows\temp\tessmire-fonts.reg' >/dev/null 2>&1
  rm -f "$reg"
  wineserver -w
  touch "$WINEPREFIX/.tessmire-ready-3"
}

# Starts the prefix's Wine server and services up front: started from inside a
# test runner they would inherit its output pipe, and it would never finish.
# A server left over from an interrupted run goes first.
wine_server_start() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1
}

# Two tiny disks for the tests of copies that fail: S: holds 256 KiB, so a
# larger copy runs out of space part-way, and R: is read-only. Mounting needs
# root; without it those tests skip.
small_disk_start() {
  local name opts
  for name in s r; do
    local disk="$BUILD/disk-$name"
    mkdir -p "$disk"
    rm -f "$WINEPREFIX/dosdevices/$name:"
    if mountpoint -q "$disk"; then umount "$disk" || true; fi
    if [ "$name" = s ]; then opts=size=256k; else opts=size=64k,ro; fi
    if mount -t tmpfs -o "$opts" tmpfs "$disk" 2>/dev/null; then
      ln -s "$disk" "$WINEPREFIX/dosdevices/$name:"
    else
      echo "wine: cannot mount a tmpfs for drive $name: (needs root); the tests that use it will skip"
    fi
  done
}

small_disk_stop() {
  local name
  for name in s r; do
    rm -f "$WINEPREFIX/dosdevices/$name:"
    if mountpoint -q "$BUILD/disk-$name"; then umount "$BUILD/disk-$name" || true; fi
  done
}
