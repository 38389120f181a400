#!/usr/bin/env bash
# Runs the Windows-built end-to-end runner under Wine, in a prefix and
# folders of its own, against the Windows programs. Run by root, Wine runs
# as the unprivileged user 65534, so that read-only files count.
# Usage: windows_runner_test.sh [--after-ended-run] RUNNER.exe PROGRAM.exe UNINSTALLER.exe [ARGS...]
# ARGS go to the runner (a --gtest_filter, say); OMBREL_APPDATA_NAME,
# OMBREL_APP_FOLDER and OMBREL_WITHOUT_UNINSTALLER pass through to it.
# With --after-ended-run, the user's application data is first left as a
# run ended from outside leaves it: pointing at a folder that is gone, the
# user's own values saved by that run; the runner must put them back.
set -euo pipefail
after_ended_run=false
[ "$1" != --after-ended-run ] || { after_ended_run=true; shift; }
runner=$1 program=$2 uninstaller=$3
shift 3
work=$(mktemp -d)
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  chown 65534:65534 "$work"
fi
trap '"${as_user[@]}" env WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# The programs are copied where the user may read them, on a path that Wine
# spells without surprises.
mkdir "$work/bin"
cp "$runner" "$program" "$uninstaller" "$work/bin/"
chown -R "$(stat -c %u:%g "$work")" "$work/bin"
export HOME=$work WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes the runner's environment, names included, as UTF-8.
export LC_ALL=C.UTF-8
"${as_user[@]}" wineboot -i >/dev/null 2>&1
# Names that start with a dot are ordinary files, as on Windows, unless
# they are given the hidden attribute.
"${as_user[@]}" wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null 2>&1
"${as_user[@]}" wineserver -w
windows() { "${as_user[@]}" winepath -w "$work/bin/$(basename "$1")" | tr -d '\r'; }
OMBREL_PROGRAM=$(windows "$program")
OMBREL_UNINSTALLER=$(windows "$uninstaller")
export OMBREL_PROGRAM OMBREL_UNINSTALLER
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer'
saved='HKCU\Software\ombrel-setup e2e runner'
reg() { "${as_user[@]}" wine reg "$@" 2>/dev/null | tr -d '\r'; }
# The AppData line of a key's values, as "TYPE VALUE".
app_data() { reg query "$1" /v AppData | sed -n 's/^ *AppData *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p'; }
if $after_ended_run; then
  for key in 'User Shell Folders' 'Shell Folders'; do
    read -r type value < <(app_data "$shell_folders\\$key")
    [ -n "$value" ] || { echo "FAIL: no AppData in $key" >&2; exit 1; }
    printf '%s %s\n' "$type" "$value" > "$work/$key.before"
    reg add "$saved" /v "$key" /t "$type" /d "$value" /f >/dev/null
    reg add "$shell_folders\\$key" /v AppData /t "$type" /d 'C:\ombrel-run-gone\AppData\Roaming' /f >/dev/null
  done
  reg add "$saved" /v Complete /t REG_DWORD /d 1 /f >/dev/null
fi
status=0
"${as_user[@]}" wine "$work/bin/$(basename "$runner")" "$@" || status=$?
"${as_user[@]}" wineserver -w
if $after_ended_run; then
  for key in 'User Shell Folders' 'Shell Folders'; do
    [ "$(app_data "$shell_folders\\$key")" = "$(cat "$work/$key.before")" ] ||
      { echo "FAIL: $key's AppData is $(app_data "$shell_folders\\$key"), not the user's own" >&2; exit 1; }
  done
  ! reg query "$saved" >/dev/null || { echo "FAIL: the saved values are left after the run" >&2; exit 1; }
fi
exit $status
