/* verify-signature: whether the setup program may run a program it has
 * downloaded. Carried in the setup program's $PLUGINSDIR, never installed.
 *
 *   verify-signature <file> <signer>
 *
 * Exit code 0 when both hold:
 * - Windows trusts the file's Authenticode signature: WinVerifyTrust with
 *   WINTRUST_ACTION_GENERIC_VERIFY_V2 and no UI checks the file's hash
 *   against its signature (a cut or changed file fails), the signature, and
 *   the signer's certificate chain up to a root certificate authority that
 *   the system trusts, for code signing, valid at the signature's timestamp
 *   (without one: now), with revocation checked on every certificate of the
 *   chain but the root ("WINTRUST_DATA structure", fdwRevocationChecks
 *   WTD_REVOKE_WHOLECHAIN, dwProvFlags WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT).
 *   Whether a revocation status that cannot be had (offline, a revocation
 *   server out of reach) fails is the system's Authenticode policy, as for
 *   every signed program Windows starts; its retrievals have the system's
 *   time limits, so an unreachable revocation server delays, never blocks.
 * - The certificate that signed it, the leaf of that chain (the signer of
 *   WTHelperProvDataFromStateData / WTHelperGetProvSignerFromChain), names
 *   exactly <signer> as its subject's common name (CertGetNameStringW,
 *   CERT_NAME_ATTR_TYPE, szOID_COMMON_NAME): "Microsoft Corporation" for
 *   Microsoft's programs.
 * Otherwise the exit code is an HRESULT saying why: WinVerifyTrust's
 * (TRUST_E_NOSIGNATURE: unsigned, or cut; TRUST_E_BAD_DIGEST: changed after
 * signing; CERT_E_UNTRUSTEDROOT, CERT_E_EXPIRED, CERT_E_REVOKED, ...),
 * CERT_E_CN_NO_MATCH when someone else signed it, E_INVALIDARG for a wrong
 * command line. The reason is also written to standard error.
 *
 * A GUI program without a window: the setup program runs it with ExecWait,
 * and no console appears. */
#include <windows.h>

/* After windows.h: they use its types. */
#include <softpub.h>
#include <stdio.h>
#include <wchar.h>
#include <wincrypt.h>
#include <wintrust.h>

/* The subject's common name of the certificate that signed the file that
 * `state` (a successful WTD_STATEACTION_VERIFY) verified, "" when there is
 * none. */
static void signerName(HANDLE state, wchar_t* name, DWORD size) {
  name[0] = L'\0';
  CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer =
      provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : NULL;
  CRYPT_PROVIDER_CERT* leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : NULL;
  if (leaf && leaf->pCert) {
    CertGetNameStringW(leaf->pCert, CERT_NAME_ATTR_TYPE, 0, (void*)szOID_COMMON_NAME, name, size);
  }
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || !argv[2][0]) {
    fwprintf(stderr, L"usage: verify-signature <file> <signer>\n");
    return E_INVALIDARG;
  }
  WINTRUST_FILE_INFO file = {.cbStruct = sizeof file, .pcwszFilePath = argv[1]};
  WINTRUST_DATA trust = {
      .cbStruct = sizeof trust,
      .dwUIChoice = WTD_UI_NONE,
      .fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN,
      .dwUnionChoice = WTD_CHOICE_FILE,
      .pFile = &file,
      .dwStateAction = WTD_STATEACTION_VERIFY,
      .dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT,
  };
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  /* INVALID_HANDLE_VALUE: no interactive user to ask. */
  HRESULT result = WinVerifyTrust(INVALID_HANDLE_VALUE, &action, &trust);
  if (result == S_OK) {
    wchar_t name[256];
    signerName(trust.hWVTStateData, name, ARRAYSIZE(name));
    if (wcscmp(name, argv[2]) != 0) {
      fwprintf(stderr, L"%ls: signed by \"%ls\", not by \"%ls\"\n", argv[1], name, argv[2]);
      result = CERT_E_CN_NO_MATCH;
    }
  } else {
    fwprintf(stderr, L"%ls: signature not trusted (0x%08lX)\n", argv[1], (unsigned long)result);
  }
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(INVALID_HANDLE_VALUE, &action, &trust);
  return result;
}
