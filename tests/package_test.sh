#!/usr/bin/env bash
# Unpacks the release package, lays sample data into its folders, runs the
# program from the unpacked folder under Wine and checks that it did its job.
# Usage: package_test.sh PACKAGE.zip SAMPLE_DIR
set -euo pipefail
zip=$1
sample=$2
here=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$zip" ] || fail "no package at $zip"

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/unpacked"
dir=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d -name 'ombrel-setup-*-win32')
[ -n "$dir" ] || fail "no ombrel-setup-VERSION-win32 folder in the package"

contents=$(cd "$dir" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$contents" = "./README.txt ./Sapi ./Scripts ./ombrel-setup.exe ./ombrel-uninstall.exe " ] ||
  fail "unexpected contents: $contents"
[ -z "$(find "$dir/Scripts" "$dir/Sapi" -mindepth 1)" ] || fail "Scripts or Sapi is not empty"

# README.txt is read with a screen reader: short plain lines.
readme=$dir/README.txt
long=$(tr -d '\r' < "$readme" | awk 'length > 72' | head -n 3)
[ -z "$long" ] || fail "README.txt has lines over 72 characters: $long"
! grep -q $'\t' "$readme" || fail "README.txt has tabs"
! grep -qE '\||\+--|===|\*\*' "$readme" || fail "README.txt has table or ASCII-art characters"
for text in Log.txt Scripts Sapi "0: " "1: " "2: " "3: " UTF-8 ombrel-uninstall.exe "Settings, Apps"; do
  grep -qF -- "$text" "$readme" || fail "README.txt does not mention '$text'"
done

cp "$sample"/app/Scripts/* "$dir/Scripts/"
cp "$sample"/app/Sapi/* "$dir/Sapi/"
source "$here/scripts/wine-prefix.sh"
ombrel_wine_prefix "$work/prefix"
cp -R "$sample"/settings/. "$roaming/"

set +e
wine "$dir/ombrel-setup.exe"
code=$?
set -e
[ "$code" -eq 0 ] || fail "exit code $code"
log=$(tr -d '\r' < "$dir/Log.txt")
[ "$(tail -n 1 <<< "$log")" = "****End*************************************************" ] ||
  fail "the log does not end with the end line"
jaws="$roaming/Freedom Scientific/JAWS"
grep -q '^VoiceProfile21=Ombrel' "$jaws/17.0/SETTINGS/VoiceProfiles.INI" || fail "17: voice not listed"
grep -q '^Active=21' "$jaws/17.0/SETTINGS/enu/DEFAULT.JCF" || fail "17: voice not active"
grep -q '^VoiceProfile22=Ombrel' "$jaws/12.0/SETTINGS/enu/DEFAULT.JCF" || fail "12: voice not listed"
cmp -s "$sample/app/Sapi/Ombrel.VPF" "$jaws/17.0/SETTINGS/VoiceProfiles/Ombrel.VPF" || fail "17: no profile file"
for script in "$sample"/app/Scripts/*; do
  cmp -s "$script" "$jaws/13.0/SETTINGS/enu/$(basename "$script")" || fail "13: $(basename "$script") not copied"
done

# The uninstaller in the package gives the settings back.
set +e
wine "$dir/ombrel-uninstall.exe"
code=$?
set -e
wineserver -w
[ "$code" -eq 0 ] || fail "uninstaller exit code $code"
! grep -qi 'Ombrel' "$jaws/17.0/SETTINGS/VoiceProfiles.INI" || fail "17: voice still listed"
[ ! -e "$jaws/17.0/SETTINGS/VoiceProfiles/Ombrel.VPF" ] || fail "17: profile file still there"
diff -r --strip-trailing-cr "$sample/settings/Freedom Scientific" "$jaws/.." >/dev/null ||
  fail "the settings are not as they were before the install"
echo "1 passed, 0 failed"
