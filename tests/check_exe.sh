#!/usr/bin/env bash
# Checks what a Windows user's system sees of the built program: the DLLs it
# imports, its header's flags, its manifest, its version resource and its
# header's time stamp.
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

# The loader resolves the imports before the program's first line runs, so
# the programs import only KERNEL32 and the C runtime, both known DLLs that
# Windows maps from its own folder without a search; the other system DLLs
# are loaded from the system folder once the search is restricted to it.
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$imports" = "kernel32.dll msvcrt.dll " ] || fail "imports $imports"

# DYNAMIC_BASE, NX_COMPAT and TERMINAL_SERVER_AWARE: a random address, no
# code run from data, and no compatibility redirections on a Remote Desktop
# host.
flags=$("$objdump" -p "$exe" | sed -n 's/^DllCharacteristics[[:space:]]*//p')
[ -n "$flags" ] || fail "no DllCharacteristics read from $exe"
for flag in 0x0040:DYNAMIC_BASE 0x0100:NX_COMPAT 0x8000:TERMINAL_SERVER_AWARE; do
  (( 0x$flags & ${flag%%:*} )) || fail "the header lacks ${flag#*:} (DllCharacteristics $flags)"
done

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
