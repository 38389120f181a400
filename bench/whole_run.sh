#!/usr/bin/env bash
# The cost of a whole run on worst-case settings trees: all nine versions,
# each DEFAULT.JCF and VoiceProfiles.INI of SIZE bytes with 60 of the 61
# slots held by other names at their end, 40 scripts of 50 KB, a section
# file of 200 lines. Two shapes of settings file: one large options section
# before "Voice Profiles", or about 260 small sections of 20 keys before it.
#
#   bench/whole_run.sh            the native program against its floor on
#                                 both shapes, its peak memory with a 200 MB
#                                 profile file and script, and the Windows
#                                 program under Wine against a Windows
#                                 program that does nothing
#   bench/whole_run.sh --scale    the native program on files of 64 KB to
#                                 10 MB, with CR LF and with lone-CR lines
set -euo pipefail
cd "$(dirname "$0")/.."
ombrel_more_packages=(hyperfine)
source scripts/setup
ombrel_build >/dev/null

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# A settings file of about $1 bytes in shape $2 ("options" or "sections"),
# its lines ending in $3 (CR LF unless given): filler, then the slots.
settings_file() {
  awk -v size="$1" -v shape="$2" -v eol="${3:-$'\r\n'}" 'BEGIN {
    n = 0
    if (shape == "options") {
      printf "[Options]%s", eol; n += 9 + length(eol)
      for (i = 0; n < size - 2400; i++) {
        line = sprintf("Option%06d=value %06d of the options section%s", i, i, eol)
        printf "%s", line; n += length(line)
      }
    } else {
      for (s = 0; n < size - 2400; s++) {
        line = sprintf("[Section%03d]%s", s, eol)
        for (k = 0; k < 20; k++) line = line sprintf("K%02d=%05d%s", k, s, eol)
        printf "%s", line; n += length(line)
      }
    }
    printf "[Voice Profiles]%s", eol
    for (s = 20; s < 80; s++) printf "VoiceProfile%d=Other Voice %d%s", s, s, eol
    printf "ActiveVoiceProfileName=Other Voice 20%sActive=20%s", eol, eol
  }'
}

# Lays out the program's data in $1/app and a pristine settings tree in
# $1/pristine, from the settings file $1/settings.ini.
make_tree() {
  local root=$1
  mkdir -p "$root/app/Scripts" "$root/app/Sapi"
  for i in $(seq -w 1 40); do
    head -c 51200 /dev/urandom > "$root/app/Scripts/Script$i.jsb"
  done
  head -c 4096 /dev/urandom > "$root/app/Sapi/Ombrel.VPF"
  for i in $(seq 1 200); do printf 'Key%03d=value of line %d\r\n' "$i" "$i"; done \
    > "$root/app/Sapi/MainSection.txt"
  for n in $(seq 9 17); do
    local s="$root/pristine/Freedom Scientific/JAWS/$n.0/SETTINGS"
    mkdir -p "$s/enu" "$s/VoiceProfiles"
    cp "$root/settings.ini" "$s/enu/DEFAULT.JCF"
    cp "$root/settings.ini" "$s/VoiceProfiles.INI"
  done
}

# The floor: the same bytes copied with cp, into the nine folders, the
# profile file into two, and the uninstaller beside the install records.
floor_command() {
  local app=$1 base=$2
  local cmd=""
  for n in $(seq 9 17); do
    cmd+="cp '$app'/Scripts/* '$base/Freedom Scientific/JAWS/$n.0/SETTINGS/enu/'; "
  done
  for n in 16 17; do
    cmd+="cp '$app/Sapi/Ombrel.VPF' '$base/Freedom Scientific/JAWS/$n.0/SETTINGS/VoiceProfiles/'; "
  done
  cmd+="mkdir -p '$base/Ombrel' && cp '$app/ombrel-uninstall' '$base/Ombrel/'; "
  echo "$cmd"
}

# The median seconds of hyperfine's CSV row $2 in file $1.
median_of() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }

# The command that lays the pristine tree of $1 out anew at $1/base. It ends
# once the tree is on disk, as a user's settings are: the program's own
# syncs would otherwise write out what the reset left in memory. The last
# run's tree is moved aside, and only deleted when the benchmark ends: ext4
# without a journal passes over the inodes deleted in the last minute when
# it makes a file, so that deleting a tree before every run would make each
# run pay for the runs before it.
reset_command() {
  echo "mkdir -p '$1/used' && { [ ! -e '$1/base' ] || mv '$1/base' '$1/used/'\$(date +%s%N); } &&" \
    "cp -R '$1/pristine' '$1/base' && sync"
}

# Seconds of one run of command $2 (named $1), the tree reset by $3 right
# before it.
time_once() {
  hyperfine --runs 1 --prepare "$3" --export-csv "$work/once.csv" -n "$1" "$2" >/dev/null
  awk -F, 'NR == 2 { print $2 }' "$work/once.csv"
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }'; }

# The native program and its floor, side by side: in each round one run of
# each, the tree reset right before either, which goes first taking turns.
# Runs in a row get slower as the file system fills with the trees of the
# runs before (each is kept, see reset_command), so that a batch of one
# command's runs after the other's would make the second pay for both.
native_against_floor() {
  local shape=$1 root=$work/native-$1 rounds=40 warmup=3
  mkdir -p "$root"
  settings_file 65536 "$shape" > "$root/settings.ini"
  make_tree "$root"
  cp build/native/ombrel-setup build/native/ombrel-uninstall "$root/app/"
  local base=$root/base reset native floor round
  reset=$(reset_command "$root")
  native="XDG_CONFIG_HOME='$base' '$root/app/ombrel-setup'"
  floor=$(floor_command "$root/app" "$base")
  : > "$root/native.txt"
  : > "$root/floor.txt"
  for round in $(seq 1 $((warmup + rounds))); do
    local first=native second=floor
    if [ $((round % 2)) = 0 ]; then first=floor second=native; fi
    for which in $first $second; do
      local command=$native
      [ $which = floor ] && command=$floor
      local seconds
      seconds=$(time_once "$which-$shape" "$command" "$reset")
      [ "$round" -gt $warmup ] && echo "$seconds" >> "$root/$which.txt"
    done
  done
  local native_median floor_median
  native_median=$(median < "$root/native.txt")
  floor_median=$(median < "$root/floor.txt")
  echo "$shape: native / floor, medians of $rounds rounds: $(awk -v a="$native_median" -v b="$floor_median" \
    'BEGIN { printf "%.1f ms / %.1f ms = %.2f", a * 1000, b * 1000, a / b }') (goal: at most 1.5)"
}

# Peak memory of a run whose profile file and one script are 200 MB each.
native_peak_memory() {
  local root=$work/memory
  mkdir -p "$root"
  settings_file 65536 options > "$root/settings.ini"
  make_tree "$root"
  head -c 209715200 /dev/urandom > "$root/app/Sapi/Ombrel.VPF"
  cp "$root/app/Sapi/Ombrel.VPF" "$root/app/Scripts/Large.jsb"
  cp build/native/ombrel-setup build/native/ombrel-uninstall "$root/app/"
  local base=$root/base
  cp -R "$root/pristine" "$base"
  local peak
  peak=$(XDG_CONFIG_HOME=$base /usr/bin/time -f %M "$root/app/ombrel-setup" 2>&1 >/dev/null)
  echo "native peak memory, 200 MB profile file and script: $peak KB (goal: under 8192 KB)"
  rm -rf "$root"
}

windows_against_noop() {
  local root=$work/windows
  mkdir -p "$root"
  settings_file 65536 options > "$root/settings.ini"
  make_tree "$root"
  cp build/windows/ombrel-setup.exe build/windows/ombrel-uninstall.exe build/windows/noop.exe "$root/app/"
  source scripts/wine-prefix.sh
  ombrel_wine_prefix "$work/prefix"
  local reset="rm -rf '$roaming/Freedom Scientific' '$roaming/Ombrel' && cp -R '$root/pristine/Freedom Scientific' '$roaming/' && sync"
  hyperfine --warmup 2 --runs 10 --prepare "$reset" --export-csv "$root/times.csv" \
    -n windows "wine '$root/app/ombrel-setup.exe'" \
    -n wine-noop "wine '$root/app/noop.exe'"
  local program noop
  program=$(median_of "$root/times.csv" 1)
  noop=$(median_of "$root/times.csv" 2)
  echo "windows under Wine, less Wine's start-up, medians: $(awk -v a="$program" -v b="$noop" 'BEGIN { printf "%.1f ms", (a - b) * 1000 }')"
}

# The native program on files of each size, with CR LF and with lone CR:
# the time per MB stays flat when the cost is linear in the file's size.
scale() {
  local rows=() size eol
  for size in 65536 1048576 4194304 10485760; do
    local row="$size"
    for eol in $'\r\n' $'\r'; do
      local root=$work/scale-$size-${#eol}
      mkdir -p "$root"
      settings_file "$size" options "$eol" > "$root/settings.ini"
      make_tree "$root"
      cp build/native/ombrel-setup build/native/ombrel-uninstall "$root/app/"
      local base=$root/base
      hyperfine --warmup 1 --runs 5 --prepare "$(reset_command "$root")" \
        --export-csv "$root/times.csv" \
        -n "native-$((size / 1024))KB-eol${#eol}" "XDG_CONFIG_HOME='$base' '$root/app/ombrel-setup'" >&2
      row+=" $(median_of "$root/times.csv" 1)"
    done
    rows+=("$row")
  done
  echo "settings files | CR LF | per MB | lone CR | per MB"
  printf '%s\n' "${rows[@]}" | awk '{
    mb = $1 / 1048576
    printf "%8d KB | %8.1f ms | %6.1f ms | %8.1f ms | %6.1f ms\n",
      $1 / 1024, $2 * 1000, $2 * 1000 / mb, $3 * 1000, $3 * 1000 / mb }'
}

if [ "${1:-}" = "--scale" ]; then
  scale
else
  native_against_floor options
  native_against_floor sections
  native_peak_memory
  windows_against_noop
fi
