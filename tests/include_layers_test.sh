#!/usr/bin/env bash
# Fails when a file includes a floor it must not: the installer and the
# uninstaller never include each other, and the shared floors (frame/,
# core/, tools/, platform/) include neither. The two backends never include
# each other, and what the Win32 backend's files share stays among them.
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
check platform/win32 'platform/posix|platform/ini'
check platform/posix 'platform/win32'
for folder in installer uninstaller frame core tools tests bench fuzz; do
  check "$folder" 'platform/win32'
done
for file in "$root"/platform/*.cc "$root"/platform/*.h; do
  hits=$(grep -nE '^#include "platform/win32/' "$file" || true)
  if [ -n "$hits" ]; then
    echo "${file#"$root"/} must not include platform/win32/:" >&2
    echo "$hits" >&2
    status=1
  fi
done
exit $status
