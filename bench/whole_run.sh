#!/usr/bin/env bash
# The cost of a whole run against its floor, the least work the run needs
# done as durably (bench/native_floor.cc, bench/windows_floor.cc), on
# worst-case settings trees: each DEFAULT.JCF and VoiceProfiles.INI of
# about 64 KB with 60 of the 61 slots held by other names at their end, so
# that every version reads them all; 40 scripts of 50 KB; all nine
# versions; a section file of 200 lines. Three shapes of settings file: one
# large options section before "Voice Profiles" (options), about 260 small
# sections of 20 keys (sections), or about 1,500 tiny sections of two keys,
# each after a comment and a blank line (tiny).
#
#   bench/whole_run.sh              both ratios, native and Windows, on the
#                                   three shapes, and the native peak memory
#   bench/whole_run.sh --native     the native ratio alone
#   bench/whole_run.sh --windows    the Windows ratio alone
#   bench/whole_run.sh --growth     both programs and floors against the
#                                   number of scripts (10, 40, 160), the
#                                   settings files' size (16, 64, 256 KB)
#                                   and the number of versions (1, 5, 9)
#   bench/whole_run.sh --syscalls   the system calls of one native run and
#                                   one floor run on each shape (strace -c)
#   bench/whole_run.sh --scale      the native program on settings files of
#                                   64 KB to 10 MB, CR LF and lone CR
#   bench/whole_run.sh --trees DIR  lays out in DIR the worst-case trees of
#                                   the three shapes, DIR/SHAPE/app and
#                                   DIR/SHAPE/pristine, for a run on
#                                   Windows itself
#                                   (scripts/windows/bench-floor.ps1)
#   --rounds N                      rounds per native ratio (40 unless
#                                   given); the Windows ratio takes a third
#
# Each round runs the program and its floor once each, taking turns to go
# first, each on a tree laid out anew and synced to disk right before it;
# the ratio is that of the medians. Under Wine both run in one prefix whose
# wineserver stays up for the whole benchmark.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
mode=all
rounds=40
while [ $# -gt 0 ]; do
  case $1 in
    --native | --windows | --growth | --syscalls | --scale) mode=${1#--} ;;
    --rounds)
      rounds=$2
      shift
      ;;
    --trees)
      mode=trees
      trees=$2
      shift
      ;;
    *)
      echo "usage: bench/whole_run.sh [--native|--windows|--growth|--syscalls|--scale|--trees DIR] [--rounds N]" >&2
      exit 2
      ;;
  esac
  shift
done
# The trees alone need neither the programs nor the tools that time them.
if [ "$mode" != trees ]; then
  ombrel_more_packages=(hyperfine strace)
  source scripts/setup
  ombrel_build >/dev/null
fi

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# A settings file of about $1 bytes in shape $2 ("options", "sections" or
# "tiny"), its lines ending in $3 (CR LF unless given): filler, then the
# slots.
settings_file() {
  awk -v size="$1" -v shape="$2" -v eol="${3:-$'\r\n'}" 'BEGIN {
    n = 0
    if (shape == "options") {
      printf "[Options]%s", eol; n += 9 + length(eol)
      for (i = 0; n < size - 2400; i++) {
        line = sprintf("Option%06d=value %06d of the options section%s", i, i, eol)
        printf "%s", line; n += length(line)
      }
    } else if (shape == "sections") {
      for (s = 0; n < size - 2400; s++) {
        line = sprintf("[Section%03d]%s", s, eol)
        for (k = 0; k < 20; k++) line = line sprintf("K%02d=%05d%s", k, s, eol)
        printf "%s", line; n += length(line)
      }
    } else {
      for (s = 0; n < size - 2400; s++) {
        line = sprintf("; tiny %d%s%s[T%05d]%sA=%d%sB=%d%s", s, eol, eol, s, eol, s, eol, s, eol)
        printf "%s", line; n += length(line)
      }
    }
    printf "[Voice Profiles]%s", eol
    for (s = 20; s < 80; s++) printf "VoiceProfile%d=Other Voice %d%s", s, s, eol
    printf "ActiveVoiceProfileName=Other Voice 20%sActive=20%s", eol, eol
  }'
}

# Lays out in $1/app the data of a program beside it, $2 scripts of 50 KB,
# and in $1/pristine a settings tree of the last $3 versions (up to 17),
# each settings file a copy of $1/settings.ini.
make_tree() {
  local root=$1 scripts=${2:-40} versions=${3:-9}
  mkdir -p "$root/app/Scripts" "$root/app/Sapi"
  for i in $(seq -w 1 "$scripts"); do
    head -c 51200 /dev/urandom > "$root/app/Scripts/Script$i.jsb"
  done
  head -c 4096 /dev/urandom > "$root/app/Sapi/Ombrel.VPF"
  for i in $(seq 1 200); do printf 'Key%03d=value of line %d\r\n' "$i" "$i"; done \
    > "$root/app/Sapi/MainSection.txt"
  for n in $(seq $((18 - versions)) 17); do
    local s="$root/pristine/Freedom Scientific/JAWS/$n.0/SETTINGS"
    mkdir -p "$s/enu" "$s/VoiceProfiles"
    cp "$root/settings.ini" "$s/enu/DEFAULT.JCF"
    cp "$root/settings.ini" "$s/VoiceProfiles.INI"
  done
}

# Lays the pristine tree of $1 out anew in the folder $2, with no install
# record, and waits until it is on disk, as a user's settings are: the
# run's own syncs would otherwise write out what the reset left in memory.
# The last run's tree is moved aside and only deleted with the rest: ext4
# without a journal passes over the inodes deleted in the last minute when
# it makes a file, so that deleting a tree before every run would make each
# run pay for the runs before it.
reset_tree() {
  local root=$1 base=$2
  mkdir -p "$root/used"
  local aside=$root/used/$(date +%s%N)
  mkdir -p "$aside"
  for entry in "Freedom Scientific" Ombrel; do
    [ ! -e "$base/$entry" ] || mv "$base/$entry" "$aside/"
  done
  mkdir -p "$base"
  cp -R "$root/pristine/Freedom Scientific" "$base/"
  sync
}

# Seconds of one run of the command $@, without a shell.
seconds_of() {
  hyperfine -N --runs 1 --export-csv "$work/once.csv" "$*" >/dev/null 2>&1 ||
    { echo "error: $* failed" >&2; return 1; }
  awk -F, 'NR == 2 { print $2 }' "$work/once.csv"
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }'; }

# Rounds of the program $3 and the floor $4 on the tree of $1, laid out in
# $2 before each run; prints the two medians, in seconds.
rounds_of() {
  local root=$1 base=$2 program=$3 floor=$4 count=$5 warmup=2 round which
  : > "$root/program.txt"
  : > "$root/floor.txt"
  for round in $(seq 1 $((warmup + count))); do
    local order="program floor"
    [ $((round % 2)) = 1 ] || order="floor program"
    for which in $order; do
      local command=$program
      [ "$which" = floor ] && command=$floor
      reset_tree "$root" "$base"
      local seconds
      seconds=$(seconds_of "$command")
      [ "$round" -le $warmup ] || echo "$seconds" >> "$root/$which.txt"
    done
  done
  echo "$(median < "$root/program.txt") $(median < "$root/floor.txt")"
  rm -rf "$root/used"
}

# A tree in $work/$1 of shape $2, settings files of $3 bytes, $4 scripts
# and $5 versions, with the native programs and floor beside its data.
native_tree() {
  local root=$work/$1
  mkdir -p "$root"
  settings_file "$3" "$2" > "$root/settings.ini"
  make_tree "$root" "$4" "$5"
  cp build/native/ombrel-setup build/native/ombrel-uninstall build/native/native_floor "$root/app/"
}

# The same with the Windows programs and floor.
windows_tree() {
  native_tree "$@"
  cp build/windows/ombrel-setup.exe build/windows/ombrel-uninstall.exe \
    build/windows/windows_floor.exe "$work/$1/app/"
}

# The two medians of the native program and its floor on tree $1.
native_medians() {
  local root=$work/$1
  XDG_CONFIG_HOME=$root/base rounds_of "$root" "$root/base" "$root/app/ombrel-setup" \
    "$root/app/native_floor" "$2"
}

# One prefix for every Windows run, its wineserver kept up; sets $roaming.
windows_prefix() {
  source scripts/wine-prefix.sh
  ombrel_wine_prefix "$work/prefix"
  wineserver -w
  wineserver -p
}

# The two medians of the Windows program and its floor on tree $1, once
# windows_prefix has run.
windows_medians() {
  local root=$work/$1
  rounds_of "$root" "$roaming" "wine $root/app/ombrel-setup.exe" \
    "wine $root/app/windows_floor.exe" "$2"
}

# "PROGRAM ms / FLOOR ms = RATIO" of two medians.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f ms / %.1f ms = %.2f", a * 1000, b * 1000, a / b }'
}

shapes=(options sections tiny)

native_ratios() {
  local shape
  for shape in "${shapes[@]}"; do
    native_tree "native-$shape" "$shape" 65536 40 9
    local medians
    medians=$(native_medians "native-$shape" "$rounds")
    # shellcheck disable=SC2086 # the two medians
    echo "native $shape: program / floor, medians of $rounds rounds: $(ratio $medians) (goal: at most 1.3)"
  done
}

windows_ratios() {
  local shape count=$(((rounds + 2) / 3)) medians
  windows_prefix
  for shape in "${shapes[@]}"; do
    windows_tree "windows-$shape" "$shape" 65536 40 9
    medians=$(windows_medians "windows-$shape" "$count")
    # shellcheck disable=SC2086 # the two medians
    echo "windows $shape: program / floor under Wine, medians of $count rounds: $(ratio $medians) (goal: at most 1.3)"
  done
}

# Peak memory of a run whose profile file and one script are 200 MB each.
native_peak_memory() {
  local root=$work/memory
  native_tree memory options 65536 40 9
  head -c 209715200 /dev/urandom > "$root/app/Sapi/Ombrel.VPF"
  cp "$root/app/Sapi/Ombrel.VPF" "$root/app/Scripts/Large.jsb"
  reset_tree "$root" "$root/base"
  local peak
  peak=$(XDG_CONFIG_HOME=$root/base /usr/bin/time -f %M "$root/app/ombrel-setup" 2>&1 >/dev/null)
  echo "native peak memory, 200 MB profile file and script: $peak KB (goal: under 8192 KB)"
  rm -rf "$root"
}

# Both programs against their floors, one quantity changed at a time from
# the worst case (40 scripts, 64 KB, nine versions), on the sections shape.
growth() {
  local native_rounds=$rounds windows_rounds=$(((rounds + 2) / 3))
  [ "$rounds" != 40 ] || { native_rounds=11; windows_rounds=5; }
  windows_prefix
  echo "what changes | native | native floor | ratio | Windows | Windows floor | ratio"
  local row scripts size versions
  for row in "10 65536 9" "40 65536 9" "160 65536 9" "40 16384 9" "40 262144 9" "40 65536 1" "40 65536 5"; do
    read -r scripts size versions <<< "$row"
    local name=growth-$scripts-$size-$versions
    windows_tree "$name" sections "$size" "$scripts" "$versions"
    local native windows
    native=$(native_medians "$name" "$native_rounds")
    windows=$(windows_medians "$name" "$windows_rounds")
    echo "$scripts scripts, $((size / 1024)) KB, $versions versions | $native | $windows" | awk -F' [|] ' '{
      split($2, n, " "); split($3, w, " ")
      printf "%s | %.1f ms | %.1f ms | %.2f | %.0f ms | %.0f ms | %.2f\n", $1,
        n[1] * 1000, n[2] * 1000, n[1] / n[2], w[1] * 1000, w[2] * 1000, w[1] / w[2] }'
    rm -rf "${work:?}/$name"
  done
}

# The system calls of one run of the native program and of its floor.
syscalls() {
  local shape which
  for shape in "${shapes[@]}"; do
    native_tree "calls-$shape" "$shape" 65536 40 9
    local root=$work/calls-$shape
    for which in ombrel-setup native_floor; do
      reset_tree "$root" "$root/base"
      XDG_CONFIG_HOME=$root/base strace -f -c -o "$root/$which.calls" "$root/app/$which"
      local calls
      calls=$(awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { print $4, $NF }' "$root/$which.calls" | sort -k1,1nr)
      echo "$shape, $which: $(awk '{ n += $1 } END { print n }' <<< "$calls") system calls:" \
        "$(head -14 <<< "$calls" | tr '\n' ' ')"
    done
  done
}

# The native program on files of each size, with CR LF and with lone CR:
# the time per MB stays flat when the cost is linear in the file's size.
scale() {
  local rows=() size eol
  for size in 65536 1048576 4194304 10485760; do
    local row="$size"
    for eol in $'\r\n' $'\r'; do
      local name=scale-$size-${#eol} root
      root=$work/$name
      mkdir -p "$root"
      settings_file "$size" options "$eol" > "$root/settings.ini"
      make_tree "$root"
      cp build/native/ombrel-setup build/native/ombrel-uninstall build/native/native_floor "$root/app/"
      row+=" $(native_medians "$name" 5 | cut -d' ' -f1)"
      rm -rf "$root"
    done
    rows+=("$row")
  done
  echo "settings files | CR LF | per MB | lone CR | per MB"
  printf '%s\n' "${rows[@]}" | awk '{
    mb = $1 / 1048576
    printf "%8d KB | %8.1f ms | %6.1f ms | %8.1f ms | %6.1f ms\n",
      $1 / 1024, $2 * 1000, $2 * 1000 / mb, $3 * 1000, $3 * 1000 / mb }'
}

case $mode in
  all)
    native_ratios
    native_peak_memory
    windows_ratios
    ;;
  native) native_ratios ;;
  windows) windows_ratios ;;
  growth) growth ;;
  syscalls) syscalls ;;
  scale) scale ;;
  trees)
    for shape in "${shapes[@]}"; do
      mkdir -p "$trees/$shape"
      settings_file 65536 "$shape" > "$trees/$shape/settings.ini"
      make_tree "$trees/$shape" 40 9
    done
    ;;
esac
