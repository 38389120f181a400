#!/usr/bin/env bash
# Runs the deployment guide's guarded logon script, as the guide gives it,
# under Wine with the release package: it starts the installer until the user
# has this release, and not after; and the guide's examples name the version
# the tree builds.
# Usage: logon_script_test.sh PACKAGE.zip SAMPLE_DIR deployment.md VERSION
set -euo pipefail
zip=$1
sample=$2
guide=$3
version=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

# The guide's first block of each language.
block() { awk -v lang="$1" '$0 == "```" lang {on = 1; next} on && /^```/ {exit} on' "$guide"; }
script=$(block bat)
[ -n "$script" ] || fail "no bat block in $guide"
grep -qxF "set \"OMBREL_VERSION=$version\"" <<< "$script" || fail "the logon script does not name $version"
grep -qF "\$version = '$version'" <<< "$(block powershell)" || fail "the PowerShell guard does not name $version"
grep -qF "\"Version\"=\"${version//./,}\"" "$guide" || fail "the Active Setup example does not name ${version//./,}"
grep -qF "for this release \`$version\`" "$guide" || fail "the detection rule does not name $version"

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/unpacked"
dir=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d -name 'ombrel-setup-*-win32')
[ -n "$dir" ] || fail "no ombrel-setup-VERSION-win32 folder in the package"
cp "$sample"/app/Scripts/* "$dir/Scripts/"
cp "$sample"/app/Sapi/* "$dir/Sapi/"
source "$(dirname "$0")/../scripts/wine-prefix.sh"
ombrel_wine_prefix "$work/prefix"

# The share's line points at the unpacked package; the rest stays as given.
share=$(winepath -w "$dir" | tr -d '\r')
SHARE=$share awk '/^set "OMBREL_PACKAGE=/ {print "set \"OMBREL_PACKAGE=" ENVIRON["SHARE"] "\""; next} {print}' \
  <<< "$script" | sed 's/$/\r/' > "$work/logon.cmd"
grep -qF "$share" "$work/logon.cmd" || fail "the logon script has no OMBREL_PACKAGE line"

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ombrel'
# Runs the script as at a logon; true when it started the installer.
logon() {
  rm -f "$dir/Log.txt"
  wine cmd /c "$(winepath -w "$work/logon.cmd" | tr -d '\r')" >/dev/null 2>&1
  wineserver -w
  [ -f "$dir/Log.txt" ]
}
installed() { wine reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *$1\$"; }

# No JAWS settings yet: nothing is installed, no key, so the next logon
# tries again.
logon || fail "no settings: the script did not start the installer"
! installed "$version" || fail "no settings: the key is there"
logon || fail "no settings: the second logon did not start the installer again"

cp -R "$sample"/settings/. "$roaming/"
logon || fail "settings: the script did not start the installer"
installed "$version" || fail "settings: the installer did not register $version"
grep -q '^Active=21' "$roaming/Freedom Scientific/JAWS/17.0/SETTINGS/enu/DEFAULT.JCF" ||
  fail "settings: the voice is not active"
! logon || fail "installed: the script started the installer again"

# An earlier release's key: the script installs this one.
wine reg add "$key" /v DisplayVersion /t REG_SZ /d 1.1.0 /f >/dev/null 2>&1
logon || fail "an earlier release: the script did not start the installer"
installed "$version" || fail "an earlier release: the key does not say $version"
echo "1 passed, 0 failed"
