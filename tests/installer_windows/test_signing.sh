# Sourced by webview2_stand_ins.sh: the installer test's code signing. The
# setup programs the test runs trust $test_signer where the shipped one
# trusts Microsoft; the fake bootstrapper is signed here with osslsigncode
# (Debian's) by certificates of a test certificate authority that the test
# puts into the Wine prefix's Root store alone (trust_authority.exe of the
# Windows end-to-end tests). Keys and certificates are made with openssl
# at every run into $signing_dir, in the build folder (never into the tree),
# and the keys are removed as soon as the bootstrappers are signed.
#
# Signatures carry no timestamp (there is no time-stamping authority
# offline), so Windows judges them by the certificates' validity now: the
# certificates are valid from their making for two days.
#
# The certificates are signed with SHA-1 (the files' Authenticode digests
# are SHA-256): Wine 8.0's Authenticode policy (wintrust's
# SoftpubAuthenticode) asks each signer certificate's
# CERT_SIGNATURE_HASH_PROP_ID into a 20-byte buffer; for a certificate
# signed with SHA-256 that fails, and Wine then skips the certificate chain
# policy altogether and reports success, so a chain to an untrusted root
# would pass. With SHA-1 it runs the chain policy as Windows does.

signing_dir="$test_dir/signing"
test_signer="Orvel Test Publisher"  # the signer the test's setup programs trust
test_authority="$signing_dir/authority.pem"  # the root the prefix trusts
# The bootstrappers the server can hand out, one file each:
# <name>.exe in $bootstrappers (signed, refused, unsigned, other-signer,
# changed, untrusted-root, cut-copy).
bootstrappers="$test_dir/bootstrappers"

# new_authority <name> <common name>: a self-signed certificate authority
# $signing_dir/<name>.pem with its key.
new_authority() {
  openssl req -x509 -sha1 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout "$signing_dir/$1.key" -out "$signing_dir/$1.pem" 2>/dev/null
}
# new_signer <name> <common name> <authority name>: a code-signing
# certificate $signing_dir/<name>.pem issued by the authority, its key, and
# <name>-chain.pem: the certificate and the authority's.
new_signer() {
  printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid:always" \
    >"$signing_dir/code-signing.ext"
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$2" -keyout "$signing_dir/$1.key" \
    -out "$signing_dir/$1.csr" 2>/dev/null &&
    openssl x509 -req -sha1 -days 2 -in "$signing_dir/$1.csr" -CA "$signing_dir/$3.pem" \
      -CAkey "$signing_dir/$3.key" -set_serial "0x$(openssl rand -hex 8)" \
      -extfile "$signing_dir/code-signing.ext" -out "$signing_dir/$1.pem" 2>/dev/null &&
    cat "$signing_dir/$1.pem" "$signing_dir/$3.pem" >"$signing_dir/$1-chain.pem"
}
# sign <signer name> <program> <signed program>: an Authenticode signature
# (SHA-256 digest) with the signer's chain, no timestamp.
sign() {
  osslsigncode sign -h sha256 -certs "$signing_dir/$1-chain.pem" -key "$signing_dir/$1.key" \
    -n "Microsoft Edge WebView2 Setup (test stand-in)" -in "$2" -out "$3" >/dev/null
}

# make_bootstrappers: new keys, and the bootstrappers from the fake ones of
# $test_bin.
make_bootstrappers() {
  local middle byte run_id
  rm -rf "$signing_dir" "$bootstrappers"
  mkdir -p "$signing_dir" "$bootstrappers"
  command -v osslsigncode >/dev/null || { echo "osslsigncode is missing: scripts/setup installs it"; return 1; }
  # A name of this run's own: a root an interrupted run left in the prefix
  # is never taken for this one.
  run_id="$(date -u +%Y%m%d%H%M%S)-$(openssl rand -hex 4)"
  new_authority authority "Orvel Test Root $run_id" &&
    new_authority untrusted "Orvel Untrusted Root $run_id" &&
    new_signer publisher "$test_signer" authority &&
    new_signer other "Another Publisher" authority &&
    new_signer impostor "$test_signer" untrusted &&
    sign publisher "$test_bin/fake-webview2-setup.exe" "$bootstrappers/signed.exe" &&
    sign publisher "$test_bin/fake-webview2-setup-refused.exe" "$bootstrappers/refused.exe" &&
    cp "$test_bin/fake-webview2-setup.exe" "$bootstrappers/unsigned.exe" &&
    sign other "$test_bin/fake-webview2-setup.exe" "$bootstrappers/other-signer.exe" &&
    sign impostor "$test_bin/fake-webview2-setup.exe" "$bootstrappers/untrusted-root.exe" || {
    echo "the test's bootstrappers could not be signed"
    return 1
  }
  # One byte of the program itself changed after signing (its middle, far
  # from the signature at the end), and the first half of the file alone.
  cp "$bootstrappers/signed.exe" "$bootstrappers/changed.exe"
  middle=$(($(stat -c %s "$test_bin/fake-webview2-setup.exe") / 2))
  byte=$(od -An -tu1 -j "$middle" -N1 "$bootstrappers/signed.exe" | tr -d ' ')
  printf "\\x$(printf %02x $((byte ^ 0xff)))" |
    dd of="$bootstrappers/changed.exe" bs=1 seek="$middle" conv=notrunc status=none
  head -c $(($(stat -c %s "$bootstrappers/signed.exe") / 2)) "$bootstrappers/signed.exe" \
    >"$bootstrappers/cut-copy.exe"
  # Nothing signs anything more: the private keys go.
  rm -f "$signing_dir"/*.key
}

# trust_test_authority add|remove: the test's root in the prefix's Root
# store, or out of it again (Wine needed).
trust_test_authority() {
  wine "$build/e2e-windows/trust_authority.exe" "$1" "$(winepath -w "$test_authority" 2>/dev/null | tr -d '\r')" \
    >/dev/null 2>&1
}
