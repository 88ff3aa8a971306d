#!/usr/bin/env bash
# make-certs.sh DIR: a throw-away test CA and a server certificate signed by it, for the loopback
# HTTPS server. The names cover the tests' pinned hosts.
set -euo pipefail
d=${1:?dir}
mkdir -p "$d"
cd "$d"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Norvel test CA" \
  -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
  -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,DNS:*.example.test,DNS:example.test,DNS:*.outside.test,IP:127.0.0.1\n' > ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf \
  -out server.pem 2>/dev/null
rm -f server.csr ext.cnf ca.srl
