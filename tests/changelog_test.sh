#!/usr/bin/env bash
# Fails when the latest entry of the changelog is not for the version the
# tree builds: a release must say what it changed.
# Usage: changelog_test.sh CHANGELOG.md VERSION
set -euo pipefail
changelog=$1
version=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$changelog" ] || fail "no changelog at $changelog"
latest=$(sed -n 's/^## \([0-9][0-9.]*\)[[:space:]]*$/\1/p' "$changelog" | head -n 1)
[ -n "$latest" ] || fail "no entry \"## VERSION\" in $changelog"
[ "$latest" = "$version" ] ||
  fail "the latest entry of $changelog is $latest, the tree builds $version"
echo "1 passed, 0 failed"
