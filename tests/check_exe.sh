#!/usr/bin/env bash
# Checks what a Windows user's system sees of the built program: the DLLs it
# imports, its manifest, its version resource and its header's time stamp.
# Usage: check_exe.sh PROGRAM.exe VERSION PRODUCT_NAME
set -euo pipefail
exe=$1
version=$2
product=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

objdump=i686-w64-mingw32-objdump
strings=i686-w64-mingw32-strings
command -v "$objdump" >/dev/null || fail "$objdump is missing"
command -v "$strings" >/dev/null || fail "$strings is missing"
[ -f "$exe" ] || fail "no program at $exe"

# Only DLLs that Windows always loads from its own folder: any other one is
# looked for beside the program first, where anybody could have put it.
allowed='^(kernel32|user32|shell32|advapi32|msvcrt|ntdll|gdi32|ole32|oleaut32|shlwapi|comctl32)\.dll$'
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || fail "no import table read from $exe"
while read -r dll; do
  echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed" || fail "imports $dll"
done <<< "$imports"
echo "$imports" | grep -qi '^shell32\.dll$' || fail "SHGetFolderPathA does not come from shell32.dll"

# The manifest keeps Windows from asking to elevate a program named setup.
texts=$("$strings" -a "$exe")
grep -qF 'requestedExecutionLevel level="asInvoker"' <<< "$texts" ||
  fail "no manifest with requestedExecutionLevel asInvoker"

# The version resource's texts are UTF-16.
resource=$("$strings" -a -el "$exe")
for text in ProductName "$product" FileVersion "$version"; do
  grep -qxF "$text" <<< "$resource" || fail "version resource lacks '$text'"
done
# No link time in the PE header, so that every build of a commit is the
# same program.
header=$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')
stamp=$(od -An -t u4 -j $((header + 8)) -N 4 "$exe" | tr -d ' ')
[ "$stamp" = 0 ] || fail "the PE header holds the time stamp $stamp"
echo "1 passed, 0 failed"
