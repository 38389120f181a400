#!/usr/bin/env bash
# The native program's peak memory: under 8 MB with a 200 MB profile file
# and a 200 MB script to copy, which go through the kernel or a fixed
# buffer; and a settings file costs at most a small multiple of its size.
# Usage: peak_memory_test.sh PROGRAM UNINSTALLER (which ships beside it)
set -euo pipefail
program=$1
uninstaller=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$program" ] || fail "no program at $program"
command -v /usr/bin/time >/dev/null || fail "/usr/bin/time is missing"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the program once over $work/app and $work/base; prints its peak
# resident memory in KB.
peak_of_run() {
  rm -rf "$work/base"
  mkdir -p "$work/base/Freedom Scientific/JAWS/17.0/SETTINGS/enu"
  [ -z "${1:-}" ] || cp "$1" "$work/base/Freedom Scientific/JAWS/17.0/SETTINGS/VoiceProfiles.INI"
  XDG_CONFIG_HOME=$work/base /usr/bin/time -f %M -o "$work/peak" "$work/app/ombrel-setup" ||
    fail "exit code $?: $(tr -d '\r' < "$work/app/Log.txt" | grep failed || true)"
  cat "$work/peak"
}

mkdir -p "$work/app/Scripts" "$work/app/Sapi"
cp "$program" "$work/app/ombrel-setup"
cp "$uninstaller" "$work/app/ombrel-uninstall"
printf '[Ombrel]\r\nVoice=Ombrel\r\n' > "$work/app/Sapi/MainSection.txt"
size=$((200 * 1024 * 1024))
head -c "$size" /dev/urandom > "$work/app/Sapi/Ombrel.VPF"
ln "$work/app/Sapi/Ombrel.VPF" "$work/app/Scripts/Large.jsb"

peak=$(peak_of_run)
settings="$work/base/Freedom Scientific/JAWS/17.0/SETTINGS"
for copy in "$settings/VoiceProfiles/Ombrel.VPF" "$settings/enu/Large.jsb"; do
  [ "$(stat -c %s "$copy")" -eq "$size" ] || fail "$copy was not copied whole"
done
[ "$peak" -lt 8192 ] || fail "peak memory $peak KB with 200 MB files to copy (limit 8192 KB)"
echo "peak memory with 200 MB files to copy: $peak KB"

# A settings file of 32 MB, 60 of its 61 slots taken at its end: every slot
# read and one write.
rm "$work/app/Scripts/Large.jsb"
head -c 4096 /dev/urandom > "$work/app/Sapi/Ombrel.VPF"
awk 'BEGIN {
  printf "[Options]\r\n"
  for (i = 0; i < 700000; i++) printf "Option%06d=value %06d of the options\r\n", i, i
  printf "[Voice Profiles]\r\n"
  for (s = 20; s < 80; s++) printf "VoiceProfile%d=Other Voice %d\r\n", s, s
}' > "$work/settings.ini"
settings_kb=$(($(stat -c %s "$work/settings.ini") / 1024))
peak=$(peak_of_run "$work/settings.ini")
grep -q '^VoiceProfile80=Ombrel' "$settings/VoiceProfiles.INI" || fail "the voice was not listed"
limit=$((8192 + settings_kb * 5 / 2))
[ "$peak" -lt "$limit" ] ||
  fail "peak memory $peak KB with a $settings_kb KB settings file (limit $limit KB)"
echo "peak memory with a $settings_kb KB settings file: $peak KB"
echo "1 passed, 0 failed"
