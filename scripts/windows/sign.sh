#!/usr/bin/env bash
# Signs Windows programs, DLLs and installers in place (Authenticode, SHA-256) with
# osslsigncode, with the certificate (KIRIMO_SIGN_CERT, PEM or DER, the chain above it
# too) and private key (KIRIMO_SIGN_KEY) they name. KIRIMO_SIGN_PASS_FILE names a file
# holding the key's password, when it has one; KIRIMO_SIGN_TIMESTAMP an RFC 3161
# time-stamp server's address, when the signatures are to outlive the certificate.
#   sign.sh FILE...
set -euo pipefail
: "${KIRIMO_SIGN_CERT:?}" "${KIRIMO_SIGN_KEY:?}"
opts=(-certs "$KIRIMO_SIGN_CERT" -key "$KIRIMO_SIGN_KEY" -h sha256 -n Kirimo)
[ -n "${KIRIMO_SIGN_PASS_FILE:-}" ] && opts+=(-readpass "$KIRIMO_SIGN_PASS_FILE")
[ -n "${KIRIMO_SIGN_TIMESTAMP:-}" ] && opts+=(-ts "$KIRIMO_SIGN_TIMESTAMP")
for f in "$@"; do
  rm -f "$f.signed"
  if ! osslsigncode sign "${opts[@]}" -in "$f" -out "$f.signed" >"$f.signlog" 2>&1; then
    cat "$f.signlog" >&2
    rm -f "$f.signed" "$f.signlog"
    exit 1
  fi
  rm -f "$f.signlog"
  mv "$f.signed" "$f"
done
