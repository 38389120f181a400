#!/usr/bin/env bash
# Fails when a file includes a floor it must not: the installer and the
# uninstaller never include each other, and the shared floors (frame/,
# core/, tools/, platform/) include neither.
set -euo pipefail
root=$1
status=0
check() {
  local folder=$1 forbidden=$2 hits
  hits=$(grep -rnE "^#include \"($forbidden)/" "$root/$folder" --include='*.cc' --include='*.h' || true)
  if [ -n "$hits" ]; then
    echo "$folder/ must not include $forbidden/:" >&2
    echo "$hits" >&2
    status=1
  fi
}
check installer uninstaller
check uninstaller installer
for shared in frame core tools platform; do
  check "$shared" 'installer|uninstaller'
done
exit $status
