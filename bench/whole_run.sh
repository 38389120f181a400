#!/usr/bin/env bash
# The cost of a whole run on a worst-case settings tree: all nine versions,
# each DEFAULT.JCF and VoiceProfiles.INI of SIZE bytes with 60 of the 61
# slots held by other names at their end, 40 scripts of 50 KB, a section
# file of 200 lines.
#
#   bench/whole_run.sh            the native and the Windows program against
#                                 their floors, and the native peak memory
#   bench/whole_run.sh --scale    the native program on files of 64 KB, 1 MB
#                                 and 10 MB
set -euo pipefail
cd "$(dirname "$0")/.."
ombrel_more_packages=(hyperfine time)
source scripts/setup
ombrel_build >/dev/null

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# A settings file of about $1 bytes: filler options, then the slots.
settings_file() {
  awk -v size="$1" 'BEGIN {
    printf "[Options]\r\n"; n = 11
    for (i = 0; n < size - 2400; i++) {
      line = sprintf("Option%06d=value %06d of the options section\r\n", i, i)
      printf "%s", line; n += length(line)
    }
    printf "[Voice Profiles]\r\n"
    for (s = 20; s < 80; s++) printf "VoiceProfile%d=Other Voice %d\r\n", s, s
    printf "ActiveVoiceProfileName=Other Voice 20\r\nActive=20\r\n"
  }'
}

# Lays out the program's data in $1/app and a pristine settings tree in
# $1/pristine, with settings files of $2 bytes.
make_tree() {
  local root=$1 size=$2
  mkdir -p "$root/app/Scripts" "$root/app/Sapi"
  for i in $(seq -w 1 40); do
    head -c 51200 /dev/urandom > "$root/app/Scripts/Script$i.jsb"
  done
  head -c 4096 /dev/urandom > "$root/app/Sapi/Ombrel.VPF"
  for i in $(seq 1 200); do printf 'Key%03d=value of line %d\r\n' "$i" "$i"; done \
    > "$root/app/Sapi/MainSection.txt"
  settings_file "$size" > "$root/settings.ini"
  for n in $(seq 9 17); do
    local s="$root/pristine/Freedom Scientific/JAWS/$n.0/SETTINGS"
    mkdir -p "$s/enu" "$s/VoiceProfiles"
    cp "$root/settings.ini" "$s/enu/DEFAULT.JCF"
    cp "$root/settings.ini" "$s/VoiceProfiles.INI"
  done
}

# The floor: the same bytes copied with cp, into the nine folders and the
# profile file into two.
floor_command() {
  local app=$1 base=$2
  local cmd=""
  for n in $(seq 9 17); do
    cmd+="cp '$app'/Scripts/* '$base/Freedom Scientific/JAWS/$n.0/SETTINGS/enu/'; "
  done
  for n in 16 17; do
    cmd+="cp '$app/Sapi/Ombrel.VPF' '$base/Freedom Scientific/JAWS/$n.0/SETTINGS/VoiceProfiles/'; "
  done
  echo "$cmd"
}

# The mean seconds of hyperfine's CSV row $2 in file $1.
mean_of() { awk -F, -v row="$2" 'NR == row + 1 { print $2 }' "$1"; }

native_against_floor() {
  local root=$work/native size=65536
  make_tree "$root" "$size"
  cp build/native/ombrel-setup "$root/app/"
  local base=$root/base
  local reset="rm -rf '$base' && cp -R '$root/pristine' '$base'"
  hyperfine --warmup 3 --runs 30 --prepare "$reset" --export-csv "$root/times.csv" \
    -n native "XDG_CONFIG_HOME='$base' '$root/app/ombrel-setup'" \
    -n floor "$(floor_command "$root/app" "$base")"
  local native floor
  native=$(mean_of "$root/times.csv" 1)
  floor=$(mean_of "$root/times.csv" 2)
  echo "native / floor: $(awk -v a="$native" -v b="$floor" 'BEGIN { printf "%.2f", a / b }') (goal: at most 2)"
  eval "$reset"
  local peak
  peak=$(XDG_CONFIG_HOME=$base /usr/bin/time -f %M "$root/app/ombrel-setup" 2>&1 >/dev/null)
  echo "native peak memory: $peak KB (goal: under 8192 KB)"
}

windows_against_noop() {
  local root=$work/windows
  make_tree "$root" 65536
  cp build/windows/ombrel-setup.exe build/windows/noop.exe "$root/app/"
  source scripts/wine-prefix.sh
  ombrel_wine_prefix "$work/prefix"
  local reset="rm -rf '$roaming/Freedom Scientific' && cp -R '$root/pristine/Freedom Scientific' '$roaming/'"
  hyperfine --warmup 2 --runs 10 --prepare "$reset" --export-csv "$root/times.csv" \
    -n windows "wine '$root/app/ombrel-setup.exe'" \
    -n wine-noop "wine '$root/app/noop.exe'"
  local program noop
  program=$(mean_of "$root/times.csv" 1)
  noop=$(mean_of "$root/times.csv" 2)
  echo "windows under Wine, less Wine's start-up: $(awk -v a="$program" -v b="$noop" 'BEGIN { printf "%.1f ms", (a - b) * 1000 }')"
}

scale() {
  local rows=() size
  for size in 65536 1048576 10485760; do
    local root=$work/scale-$size
    make_tree "$root" "$size"
    cp build/native/ombrel-setup "$root/app/"
    local base=$root/base
    hyperfine --warmup 1 --runs 5 \
      --prepare "rm -rf '$base' && cp -R '$root/pristine' '$base'" \
      --export-csv "$root/times.csv" \
      -n "native-$((size / 1024))KB" "XDG_CONFIG_HOME='$base' '$root/app/ombrel-setup'"
    rows+=("$size $(mean_of "$root/times.csv" 1)")
  done
  printf '%s\n' "${rows[@]}" | awk '{
    printf "%8d KB files: %8.1f ms, %6.2f ms per MB\n", $1 / 1024, $2 * 1000, $2 * 1000 / ($1 / 1048576) }'
}

if [ "${1:-}" = "--scale" ]; then
  scale
else
  native_against_floor
  windows_against_noop
fi
