#!/usr/bin/env bash
# Puts a DLL beside the installer and the uninstaller, under the name of
# each DLL a traced run of either loads and of version.dll, tells Wine to
# take a DLL of that name from the program's folder before its own, as
# Windows' search order would, and checks that neither program loads it
# and that both still do their job.
# Usage: planted_dll_test.sh SETUP.exe UNINSTALL.exe PLANTED.dll SAMPLE_DIR
set -euo pipefail
setup=$1
uninstall=$2
planted=$3
sample=$4
here=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
for file in "$setup" "$uninstall" "$planted"; do [ -f "$file" ] || fail "no file at $file"; done

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
source "$here/scripts/wine-prefix.sh"
ombrel_wine_prefix "$work/prefix"
cp -R "$sample"/settings/. "$roaming/"
jaws="$roaming/Freedom Scientific/JAWS"
end_line="****End*************************************************"

# Lays out a fresh program folder in $work/app, with the sample's files.
fresh_folder() {
  rm -rf "$work/app"
  mkdir -p "$work/app/Scripts" "$work/app/Sapi"
  cp "$setup" "$uninstall" "$work/app/"
  cp "$sample"/app/Scripts/* "$work/app/Scripts/"
  cp "$sample"/app/Sapi/* "$work/app/Sapi/"
}

# Runs program $1 of the folder with Wine's load trace in $work/trace and
# the overrides $2; fails unless it ends with exit code 0 and its log with
# the end line.
run() {
  local code=0
  (cd "$work/app" && WINEDEBUG=+loaddll WINEDLLOVERRIDES="mscoree,mshtml=;$2" \
    wine "./$1" >/dev/null 2>"$work/trace") || code=$?
  wineserver -w
  [ "$code" -eq 0 ] || fail "$1 (${2:-no override}): exit code $code"
  [ "$(tr -d '\r' < "$work/app/Log.txt" | tail -n 1)" = "$end_line" ] ||
    fail "$1 (${2:-no override}): the log does not end with the end line"
}

# The names of the DLLs the program's process loaded, in small letters.
loaded_names() {
  local thread
  thread=$(grep -m1 -F "\\\\$1\" at" "$work/trace" | cut -d: -f1)
  [ -n "$thread" ] || fail "$1: no load of the program in the trace"
  grep "^$thread:trace:loaddll:.* Loaded " "$work/trace" |
    sed -n 's/.*\\\\\([^\\"]*\)\.dll" at .*/\1/p' | tr 'A-Z' 'a-z'
}

# A traced run of each program with nothing planted.
fresh_folder
run ombrel-setup.exe ""
names=$(loaded_names ombrel-setup.exe)
run ombrel-uninstall.exe ""
names=$(printf '%s\n' $names $(loaded_names ombrel-uninstall.exe) version | sort -u)

# Mapped into every process before any search: never looked for elsewhere.
system_dlls=' ntdll kernelbase kernel32 '
# Where Wine differs from Windows: on Windows msvcrt.dll, the C runtime the
# programs import, is one of the known DLLs, which the loader maps from the
# system folder without a search; Wine has no known DLLs, and loads one
# from the program's folder when told to prefer it, before the program's
# code runs. For these the test keeps Wine's own order, its built-in DLL
# first, which stands for Windows' known DLLs; check_exe.sh holds the
# programs to importing no other DLL than KERNEL32 and these.
known_dlls=' msvcrt '

planted_count=0
for name in $names; do
  case $system_dlls in *" $name "*) continue ;; esac
  override="$name=n,b"
  case $known_dlls in *" $name "*) override="" ;; esac
  fresh_folder
  cp "$planted" "$work/app/$name.dll"
  for program in ombrel-setup.exe ombrel-uninstall.exe; do
    run "$program" "$override"
    [ ! -e "$work/app/$name.dll.ran" ] || fail "$program ran the $name.dll beside it"
    ! grep -qi "Loaded L\"Z:.*\\\\app\\\\$name\\.dll\"" "$work/trace" ||
      fail "$program loaded the $name.dll beside it"
    if [ "$program" = ombrel-setup.exe ]; then
      grep -q '^Active=21' "$jaws/17.0/SETTINGS/enu/DEFAULT.JCF" ||
        fail "$name.dll planted: the setup did not make the voice active"
    fi
  done
  diff -r --strip-trailing-cr "$sample/settings/Freedom Scientific" "$jaws/.." >/dev/null ||
    fail "$name.dll planted: the settings are not as they were before the install"
  planted_count=$((planted_count + 1))
done
[ "$planted_count" -gt 5 ] || fail "only $planted_count DLLs planted: the trace lists too few"
echo "1 passed, 0 failed ($planted_count DLL names planted: $(echo $names | tr '\n' ' '))"
