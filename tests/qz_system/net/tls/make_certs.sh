#!/usr/bin/env bash
# Makes the certificates of the network tests in DIR (made anew each run):
#   ca.pem                the test authority
#   server.pem/.key       localhost and 127.0.0.1, signed by the authority
#   client.pem/.key       a client identity, signed by the authority
#   other.pem/.key        a server certificate for another name (other.test)
#   rogue-ca.pem          an authority nobody trusts, and
#   rogue.pem/.key        a localhost certificate it signed
#   nss/                  an NSS store (no password) trusting the test
#                         authority, with the server and client identities
#                         under the nicknames "server" and "client"
# The private keys are throw-away test keys, readable by the owner only.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
for tool in openssl certutil pk12util; do
  command -v "$tool" >/dev/null || { echo "make_certs: $tool is missing: run scripts/install-deps" >&2; exit 1; }
done

rm -rf "$dir"
mkdir -p "$dir"
umask 077
cd "$dir"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

authority() {  # name subject
  key "$1"
  openssl req -new -x509 -key "$1.key" -out "$1.pem" -days 30 -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}

signed() {  # name subject issuer extensions...
  local name=$1 subject=$2 issuer=$3
  shift 3
  key "$name"
  openssl req -new -key "$name.key" -out "$name.csr" -subj "$subject"
  printf '%s\n' "basicConstraints=CA:FALSE" "$@" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -CAcreateserial \
    -out "$name.pem" -days 30 -extfile "$name.ext" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}

authority ca "/O=QZ Tests/CN=QZ Test Authority"
authority rogue-ca "/O=Somebody Else/CN=Unknown Authority"
signed server "/O=QZ Tests/CN=localhost" ca \
  "subjectAltName=DNS:localhost,IP:127.0.0.1" "extendedKeyUsage=serverAuth"
signed client "/O=QZ Tests/CN=qz test client" ca "extendedKeyUsage=clientAuth"
signed other "/O=QZ Tests/CN=other.test" ca "subjectAltName=DNS:other.test" "extendedKeyUsage=serverAuth"
signed rogue "/O=Somebody Else/CN=localhost" rogue-ca \
  "subjectAltName=DNS:localhost,IP:127.0.0.1" "extendedKeyUsage=serverAuth"

# The store: the authority trusted for servers and clients, the two
# identities with their keys. The transfer files' password lives only here.
mkdir nss
certutil -N -d sql:nss --empty-password
certutil -A -d sql:nss -n "QZ Test Authority" -t "CT,C,C" -i ca.pem
openssl rand -hex 16 > transfer.pass
for identity in server client; do
  openssl pkcs12 -export -in "$identity.pem" -inkey "$identity.key" -name "$identity" \
    -passout file:transfer.pass -out "$identity.p12"
  pk12util -i "$identity.p12" -d sql:nss -w transfer.pass -K "" >/dev/null
  rm -f "$identity.p12"
done
rm -f transfer.pass ./*.srl
certutil -V -d sql:nss -n server -u V >/dev/null
echo "make_certs: certificates in $dir"
