#!/usr/bin/env bash
# The release as a user checks it. Two builds of this source tree, in two
# folders of other names and depths, give the same package byte for byte;
# its SHA256SUMS hold; a package signed with a throwaway certificate
# verifies against that certificate, still does its job under Wine, and
# gives back the unsigned program when the signature is removed.
# Usage: release_test.sh SOURCE_DIR SAMPLE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
sample=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}
unset OMBREL_SIGN_CERT OMBREL_SIGN_PASSWORD_FILE OMBREL_SIGN_TIMESTAMP_URL

# The source tree as git sees it, changes not yet committed included.
copy_source() {
  mkdir -p "$1"
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf -) | tar -xf - -C "$1"
}

a=$work/a
b=$work/elsewhere/in/a/much/longer/folder/b
copy_source "$a"
copy_source "$b"
name=""
for tree in "$a" "$b"; do
  out=$("$tree/scripts/package" 2>&1) || fail "scripts/package in $tree: $out"
  grep -qx "Not signed: no certificate given (--cert or OMBREL_SIGN_CERT)." <<< "$out" ||
    fail "an unsigned build does not say so: $out"
  name=$(basename "$(ls "$tree"/dist/*.zip)" .zip)
  (cd "$tree/dist" && unzip -q "$name.zip" && sha256sum --quiet -c SHA256SUMS) ||
    fail "the SHA256SUMS of the package in $tree do not hold"
  for program in ombrel-setup.exe ombrel-uninstall.exe; do
    ! grep -qaF "$tree" "$tree/dist/$name/$program" ||
      fail "$program holds the path of its build folder"
  done
done
for file in "$name.zip" SHA256SUMS "$name/ombrel-setup.exe" "$name/ombrel-uninstall.exe"; do
  cmp "$a/dist/$file" "$b/dist/$file" || fail "two builds give another $file"
done

# A throwaway certificate, made for this run and removed with it.
cert=$work/cert
mkdir "$cert"
echo "throwaway password $RANDOM$RANDOM" > "$cert/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Ombrel Setup test" \
  -addext extendedKeyUsage=codeSigning -keyout "$cert/key.pem" -out "$cert/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$cert/key.pem" -in "$cert/cert.pem" \
  -passout file:"$cert/password" -out "$cert/signer.p12"

out=$("$b/scripts/package" --cert "$cert/signer.p12" --password-file "$cert/password" 2>&1) ||
  fail "signed scripts/package: $out"
grep -q "^Signed with the certificate $cert/signer.p12.$" <<< "$out" || fail "no line says it signed: $out"
rm -rf "$b/dist/$name"
(cd "$b/dist" && unzip -q "$name.zip" && sha256sum --quiet -c SHA256SUMS) ||
  fail "the SHA256SUMS of the signed package do not hold"
for program in ombrel-setup.exe ombrel-uninstall.exe; do
  signed=$b/dist/$name/$program
  osslsigncode verify -CAfile "$cert/cert.pem" -in "$signed" > "$work/verify" 2>&1 ||
    fail "the signature of $program does not verify: $(cat "$work/verify")"
  grep -q "Message digest algorithm *: SHA256" "$work/verify" || fail "the signature is not SHA-256"
  ! osslsigncode verify -in "$signed" >/dev/null 2>&1 ||
    fail "the signature verifies against certificates that did not sign it"
  rm -f "$work/unsigned.exe"
  osslsigncode remove-signature -in "$signed" -out "$work/unsigned.exe" >/dev/null
  cmp "$work/unsigned.exe" "$a/dist/$name/$program" ||
    fail "the signed $program less its signature is not the unsigned one"
done
"$src/tests/package_test.sh" "$b/dist/$name.zip" "$sample" >/dev/null ||
  fail "the signed package does not do its job under Wine"
echo "1 passed, 0 failed"
