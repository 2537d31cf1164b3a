#!/usr/bin/env bash
# The probe's crypt commands over fresh certificate stores: one certificate
# made once, owner-only files, a round trip, and a foreign store refusing.
set -u
probe=${QZ_NET_PROBE:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

store=$work/store
"$probe" crypt init "$store" 2>"$work/init1.err" || fail "first init"
"$probe" crypt init "$store" 2>"$work/init2.err" || fail "second init"
[ "$(grep -c 'has no password' "$work/init1.err")" = 1 ] || fail "warning on the first init"
[ "$(grep -c 'has no password' "$work/init2.err")" = 0 ] || fail "warning on the second init"
[ "$(certutil -L -d "sql:$store" | grep -c '^qz_encrypted_storage_certificate ')" = 1 ] || fail "one certificate"
for file in cert9.db key4.db; do
  [ "$(stat -c %a "$store/$file")" = 600 ] || fail "mode of $file"
done
certutil -L -n qz_encrypted_storage_certificate -d "sql:$store" | grep -q 'PKCS #1 SHA-256 With RSA Encryption' ||
  fail "signature algorithm"

printf 'user:secret' | "$probe" crypt enc "$store" >"$work/hex" 2>/dev/null || fail "enc"
grep -Eqx '[0-9A-F]{512}' "$work/hex" || fail "one block of upper-case hex"
[ "$("$probe" crypt dec "$store" <"$work/hex" 2>/dev/null)" = "user:secret" ] || fail "round trip"
"$probe" crypt dec "$work/other" <"$work/hex" >/dev/null 2>&1 && fail "another store's key decrypted"
echo "crypt store: ok"
