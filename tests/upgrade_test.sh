#!/usr/bin/env bash
# The upgrade table, under Wine or natively: each earlier package, with and without the
# user's changes after it, then this release, then this release's
# uninstaller; and this release, then the second package's uninstaller.
# After each uninstall nothing of the voice is listed, active, appended or
# copied, no record or Apps entry is left, and the user's own files and
# keys are as they were.
# Usage: upgrade_test.sh wine|native SETUP UNINSTALL EARLIER_DIR SAMPLE_DIR
# EARLIER_DIR holds the builds of earlier_package.sh, a folder per commit.
set -euo pipefail
runner=$1
setup=$2
uninstall=$3
earlier=$4
sample=$5
here=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "FAIL: $row: $*" >&2; exit 1; }
row=setup
# The first package (1.0.0) kept no record; the second (1.1.0) did.
first=$earlier/de54116
second=$earlier/f28f8d9
exe=.exe
if [ "$runner" = native ]; then
  first=$first/native
  second=$second/native
  exe=""
fi
for file in "$setup" "$uninstall" "$first/ombrel-setup$exe" "$second/ombrel-setup$exe" \
  "$second/ombrel-uninstall$exe"; do
  [ -f "$file" ] || fail "no file at $file"
done

work=$(mktemp -d)
if [ "$runner" = native ]; then
  trap 'rm -rf "$work"' EXIT
  # The native programs take the configuration folder for the user's
  # roaming application data.
  roaming=$work/config
  mkdir -p "$roaming" "$work/home"
  export XDG_CONFIG_HOME=$roaming HOME=$work/home
else
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
  source "$here/scripts/wine-prefix.sh"
  ombrel_wine_prefix "$work/prefix"
fi
settings="$roaming/Freedom Scientific"
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel'

# A program folder of each package, with the sample's shipped files.
for package in first second this; do
  mkdir -p "$work/$package/Scripts" "$work/$package/Sapi"
  cp "$sample"/app/Scripts/* "$work/$package/Scripts/"
  cp "$sample"/app/Sapi/* "$work/$package/Sapi/"
done
cp "$first/ombrel-setup$exe" "$work/first/"
cp "$second/ombrel-setup$exe" "$second/ombrel-uninstall$exe" "$work/second/"
cp "$setup" "$work/this/ombrel-setup$exe"
cp "$uninstall" "$work/this/ombrel-uninstall$exe"

# Runs program $2 of package $1; fails unless it ends with exit code 0.
run() {
  local code=0
  if [ "$runner" = native ]; then
    (cd "$work/$1" && "./$2" >/dev/null 2>&1) || code=$?
  else
    (cd "$work/$1" && wine "./$2$exe" >/dev/null 2>&1) || code=$?
    wineserver -w
  fi
  [ "$code" -eq 0 ] || fail "$1 $2: exit code $code: $(tr -d '\r' < "$work/$1/Log.txt")"
}

# The user's changes after the earlier package, made in the tree $1: an
# option of their own in version 12, a script of their own in version 13,
# and another voice chosen in version 17 than the one active before.
user_changes() {
  local jcf12="$1/JAWS/12.0/SETTINGS/enu/DEFAULT.JCF" jcf17="$1/JAWS/17.0/SETTINGS/enu/DEFAULT.JCF"
  sed -i 's/^TypingEcho=1\r$/TypingEcho=3\r/' "$jcf12"
  printf 'mine\r\n' > "$1/JAWS/13.0/SETTINGS/enu/Mine.jss"
  sed -i -e 's/^ActiveVoiceProfileName=.*\r$/ActiveVoiceProfileName=Vocalizer\r/' \
    -e 's/^Active=.*\r$/Active=20\r/' "$jcf17"
}

# Holds the settings after an uninstall to those of $work/expected: the
# same files, byte for byte, and nothing of the voice anywhere.
check_given_back() {
  local left
  left=$(cd "$settings" && { grep -rli ombrel . || true; find . -iname '*ombrel*'; })
  [ -z "$left" ] || fail "the voice is left in: $left"
  [ ! -e "$roaming/Ombrel" ] || fail "the records are left: $(find "$roaming/Ombrel")"
  # Natively the entry is a file in the records' folder.
  [ "$runner" = native ] || ! wine reg query "$entry" >/dev/null 2>&1 ||
    fail "the Apps entry is left"
  diff -r "$work/expected" "$settings" >&2 || fail "the settings are not as they were"
}

# Row $1: the earlier package $2 ("" for none) run $3 times, with the
# user's changes after it when $4 is "changed", then this release, then the
# uninstaller of package $5. Where the first package ran, what stood before
# it is unknown: $6 names the files it leaves, as they are then, in the
# expected tree.
row() {
  row=$1
  local package=$2 runs=$3 changes=$4 uninstaller=$5
  rm -rf "$settings" "$work/expected"
  cp -R "$sample/settings/Freedom Scientific" "$settings"
  cp -R "$settings" "$work/expected"
  [ "$changes" != changed ] || user_changes "$work/expected"
  local i
  for ((i = 0; i < runs; i++)); do run "$package" ombrel-setup; done
  grep -rqi ombrel "$settings" || fail "$package ombrel-setup installed nothing"
  [ "$changes" != changed ] || user_changes "$settings"
  if [ "$uninstaller" != second ]; then
    run this ombrel-setup
    tr -d '\r' < "$work/this/Log.txt" > "$work/setup.log"
  fi
  run "$uninstaller" ombrel-uninstall
}

# What stood before the first package is unknown, so that no record can
# give it back: where the voice was still active at the upgrade the active
# keys go (versions 12 and 17, unless the user chose another voice since);
# the slot it took, listed empty before, goes (17); and what it made for
# the voice stays without it: the section of the active keys in 13's
# DEFAULT.JCF, 13's VoiceProfiles.INI and 17's VoiceProfiles folder.
first_package_unknowns() {
  local jaws=$work/expected/JAWS
  sed -i '/^ActiveVoiceProfileName=/d; /^Active=/d' "$jaws/12.0/SETTINGS/enu/DEFAULT.JCF"
  [ "$1" = changed ] || sed -i '/^ActiveVoiceProfileName=/d; /^Active=/d' "$jaws/17.0/SETTINGS/enu/DEFAULT.JCF"
  sed -i '/^VoiceProfile21=\r$/d' "$jaws/17.0/SETTINGS/VoiceProfiles.INI"
  printf '[Voice Profiles]\r\n' >> "$jaws/13.0/SETTINGS/enu/DEFAULT.JCF"
  printf '[Voice Profiles]\r\n' > "$jaws/13.0/SETTINGS/VoiceProfiles.INI"
  mkdir "$jaws/17.0/SETTINGS/VoiceProfiles"
}

# The first package at every run appended the section text again: the run
# twice leaves two blocks, both taken over.
row "the first package" first 1 "" this
first_package_unknowns ""
check_given_back
row "the first package run twice, and the user's changes" first 2 changed this
first_package_unknowns changed
check_given_back
grep -q "no voice profile made active  .*12.0.SETTINGS.enu.DEFAULT.JCF: the one active before Ombrel's first package is not known, so JAWS uses its own default" \
  <(tr -d '\r' < "$work/this/Log.txt") || fail "no line says the active voice is not known"
# In 17 the user chose another voice, which comes back.
! grep -q "no voice profile made active  .*17.0" "$work/this/Log.txt" ||
  fail "the voice the user chose since is said to be unknown"
for version in 12 13 17; do
  grep -q "^\*\*\*  $version\*\* taken over  .*: Ombrel was installed by a package that kept no record$" \
    "$work/setup.log" || fail "no line says that version $version is taken over"
done
row "the second package" second 1 "" this
! grep -q "taken over" "$work/setup.log" || fail "an install with a record is taken over"
check_given_back
row "the second package, and the user's changes" second 1 changed this
check_given_back
row "this release, then the second package's uninstaller" this 1 "" second
check_given_back
echo "every upgrade is given back"
