#!/usr/bin/env bash
# Runs a Windows test program under Wine, in a prefix of its own.
# Usage: run_under_wine.sh PROGRAM.exe
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
source "$here/scripts/wine-prefix.sh"
ombrel_wine_prefix "$work/prefix"
wine "$1"
