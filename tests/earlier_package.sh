#!/usr/bin/env bash
# Builds the Windows programs of an earlier package from its commit, with
# that commit's own scripts/setup, and its native ones, into
# build/earlier/COMMIT and build/earlier/COMMIT/native below the source
# tree; a build that is there already is used as it is. The commit
# comes from the history of the source tree's clone: a clone without it
# cannot run the upgrade tests, and says so.
# Usage: earlier_package.sh SOURCE_DIR COMMIT
set -euo pipefail
src=$(cd "$1" && pwd)
commit=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$src/build/earlier/$commit
[ -f "$out/done" ] && exit 0
git -C "$src" cat-file -e "$commit^{commit}" 2>/dev/null ||
  fail "the commit $commit of the earlier package is not in the history of $src:" \
    "the upgrade tests need a full clone (git fetch --unshallow)"

rm -rf "$out"
mkdir -p "$out/source"
git -C "$src" archive "$commit" | tar -x -C "$out/source"
# The tree has no history of its own to take the time of its commit from.
SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH
start=$SECONDS
# The first package has no uninstaller.
targets=(ombrel-setup)
! grep -q "add_executable(ombrel-uninstall" "$out/source/CMakeLists.txt" || targets+=(ombrel-uninstall)
(cd "$out/source" && source scripts/setup && ombrel_build_windows &&
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
  cmake --build build/native --target "${targets[@]}") >"$out/build.log" 2>&1 ||
  fail "the build of $commit failed: see $out/build.log"
mkdir "$out/native"
for program in "${targets[@]}"; do
  cp "$out/source/build/windows/$program.exe" "$out/"
  cp "$out/source/build/native/$program" "$out/native/"
done
rm -rf "$out/source"
echo "built $commit in $((SECONDS - start)) s"
touch "$out/done"
