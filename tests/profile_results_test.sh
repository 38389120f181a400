#!/usr/bin/env bash
# Runs the profile probe's own run of the INI cases under Wine and holds its
# results to the native engine: they must differ only where Wine is known to
# differ from Windows. Then the comparison must catch a result that is not
# the engine's, and files that are no complete results.
# Usage: profile_results_test.sh PROBE.exe COMPARE
set -euo pipefail
probe=$1
compare=$2
here=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
source "$here/scripts/wine-prefix.sh"
ombrel_wine_prefix "$work/prefix"

wine "$probe" --cases "$(winepath -w "$work/files")" "$(winepath -w "$work/results.txt")" --quick ||
  fail "the probe failed"
"$compare" "$work/results.txt" > "$work/report.txt" || {
  cat "$work/report.txt"
  fail "the comparison found unexpected differences"
}
tail -n 1 "$work/report.txt"
for set in hand-made windows-over-wine generated; do
  grep -q "^set $set " "$work/results.txt" || fail "no $set cases in the results"
done
# Wine reads a file with either mark of the list of known differences
# otherwise than Windows, and the comparison says so.
for case in Utf8MarkBeforeTheFirstHeader Utf16BigEndianMark; do
  grep -B1 "^set windows-over-wine, case $case\$" "$work/report.txt" | grep -q '^expected difference' ||
    fail "$case is not reported as a known difference"
done

# The first read of the hand-made files, made to read otherwise.
awk '!done && /^R / { print "R 2d2d"; done = 1; next } { print }' \
  "$work/results.txt" > "$work/changed.txt"
set +e
"$compare" "$work/changed.txt" > "$work/changed-report.txt"
code=$?
set -e
[ "$code" -eq 1 ] || fail "a changed read gave exit code $code, not 1"
grep -q '^UNEXPECTED difference' "$work/changed-report.txt" || fail "the changed read is not shown"
grep -q '^set hand-made, case Plain/SetKey$' "$work/changed-report.txt" ||
  fail "the changed read's case is not named"

# Files that are no complete results: cut short, and with a read that is
# not hex.
head -n 20 "$work/results.txt" > "$work/cut.txt"
sed '0,/^R /s/^R .*/R zz/' "$work/results.txt" > "$work/not-hex.txt"
for broken in cut not-hex; do
  set +e
  "$compare" "$work/$broken.txt" > /dev/null 2>&1
  code=$?
  set -e
  [ "$code" -eq 2 ] || fail "the $broken file gave exit code $code, not 2"
done
echo "1 passed, 0 failed"
