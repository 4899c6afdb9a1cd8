; The Microsoft Edge WebView2 runtime, which the program's browser needs and
; which not every Windows carries (Windows 10 editions without Edge, LTSC,
; Server, trimmed builds). Included by orvel.nsi after the program's own
; section, so the program is installed whatever happens here.
;
; As Microsoft's "Distribute your app and the WebView2 Runtime" guide says
; (learn.microsoft.com/microsoft-edge/webview2/concepts/distribution, "Detect
; if a WebView2 Runtime is already installed" and "Online-only deployment"):
; the runtime is there when the value pv (REG_SZ) of its EdgeUpdate client key,
; per machine (on 64-bit Windows under WOW6432Node) or per user, holds a
; version; missing, empty or "0.0.0.0" means none. When it is not there, the
; Evergreen bootstrapper is downloaded from Microsoft's link and run with
; "/silent /install"; the registry is read again afterwards. The installer
; runs without elevation, so the bootstrapper installs the runtime for the
; current user (a per-user install that becomes a per-machine one where
; Edge's per-machine updater is in place), without asking for elevation.
;
; Downloaded by the setup program's helper download-file.exe (download_file.c,
; with WinINet, which urlmon's URLDownloadToFileW uses too: HTTPS, the
; system's proxy settings, redirects followed, as Microsoft's link answers
; with one); Debian's NSIS download plug-in (NSISdl) speaks plain HTTP only.
; A download that breaks off short of its length fails; one that stalls,
; nothing arriving for WEBVIEW2_DOWNLOAD_STALL_SECONDS (connecting, waiting
; for the answer or for more of it), is given up. URLDownloadToFileW, which
; takes no time limit, was still waiting for such a server after
; 15 minutes under Wine.
;
; Nothing downloaded runs unchecked: before the bootstrapper runs, the
; helper verify-signature.exe (verify_signature.c) has Windows verify its
; Authenticode signature (WinVerifyTrust, WINTRUST_ACTION_GENERIC_VERIFY_V2,
; no UI: the file's hash, the signature, the certificate chain to a root
; the system trusts, revocation on the whole chain but the root as the
; system's policy judges it) and checks that the certificate that signed it
; names WEBVIEW2_BOOTSTRAPPER_SIGNER as its subject's common name. A file
; that fails is deleted unrun; the details say that it was not signed by
; Microsoft. The helpers run from $PLUGINSDIR and are never installed.
;
; When the runtime is still missing (offline, the download failed, stalled
; or was not Microsoft's, or the installation refused or failed), the
; installation completes all the same; the installation page then stays,
; its details shown, until the user goes on, and the finish page says what
; is missing and links Microsoft's page for it.
; The uninstaller leaves the runtime alone: it is shared with other programs.
;
; Defines (Microsoft's values unless given; the installer's test gives its
; own, through make-setup, to the setup programs it builds and runs; a setup
; program built with them is never shipped):
;   WEBVIEW2_BOOTSTRAPPER_URL        where the bootstrapper comes from
;   WEBVIEW2_BOOTSTRAPPER_SIGNER     the common name of the certificate that
;                                    must have signed it
;   WEBVIEW2_DOWNLOAD_STALL_SECONDS  how long the download waits for bytes
; and, from make-setup always, INSTALLER_HELPERS: the folder of the helpers.

!ifndef WEBVIEW2_BOOTSTRAPPER_URL
  !define WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!endif
; The subject of the certificates Microsoft signs its programs with:
; "CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, ...".
!ifndef WEBVIEW2_BOOTSTRAPPER_SIGNER
  !define WEBVIEW2_BOOTSTRAPPER_SIGNER "Microsoft Corporation"
!endif
; A minute without a byte: far beyond the pauses of a slow but working
; connection, short enough that a dead one does not keep the user waiting.
!ifndef WEBVIEW2_DOWNLOAD_STALL_SECONDS
  !define WEBVIEW2_DOWNLOAD_STALL_SECONDS 60
!endif
; Microsoft's download page for people whose installer could not get it;
; the finish page shows its address on two lines, as one is too narrow for it.
!define WEBVIEW2_RUNTIME_SITE "https://developer.microsoft.com/"
!define WEBVIEW2_RUNTIME_PATH "microsoft-edge/webview2/consumer/"
!define WEBVIEW2_RUNTIME_PAGE "${WEBVIEW2_RUNTIME_SITE}${WEBVIEW2_RUNTIME_PATH}"
!define WEBVIEW2_CLIENT_KEY "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; The setup program is 64-bit (Target amd64-unicode): no registry redirection,
; so the per-machine key is read under WOW6432Node, where the guide names it
; for 64-bit Windows.
!define WEBVIEW2_MACHINE_KEY "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT_KEY}"
!define WEBVIEW2_USER_KEY "Software\${WEBVIEW2_CLIENT_KEY}"

; The installed runtime's version, "" when there is none.
Var WebView2Version

; The details' lines: each short enough for the list's width, which cuts a
; longer one. A number that reads left to right (an error code, which begins
; with a digit) follows a left-to-right mark on a right-to-left line, or the
; line's direction splits it ("0x80072EFD" would show as "0 x80072EFD").
!define WEBVIEW2_LTR "${U+200E}"
LangString WebView2Checking ${LANG_ENGLISH} "Looking for the Microsoft Edge WebView2 Runtime…"
LangString WebView2Checking ${LANG_FARSI} "در حال بررسی Microsoft Edge WebView2 Runtime…"
LangString WebView2Present ${LANG_ENGLISH} "Microsoft Edge WebView2 Runtime $WebView2Version is installed."
LangString WebView2Present ${LANG_FARSI} "Microsoft Edge WebView2 Runtime نسخهٔ $WebView2Version نصب است."
LangString WebView2Downloading ${LANG_ENGLISH} "Downloading the installer of the Microsoft Edge WebView2 Runtime from Microsoft…"
LangString WebView2Downloading ${LANG_FARSI} "در حال دریافت نصب‌کنندهٔ Microsoft Edge WebView2 Runtime از مایکروسافت…"
LangString WebView2DownloadFailed ${LANG_ENGLISH} "The download failed (error $1)."
LangString WebView2DownloadFailed ${LANG_FARSI} "دریافت ممکن نشد (خطای ${WEBVIEW2_LTR}$1)."
LangString WebView2DownloadStalled ${LANG_ENGLISH} "The download was given up: nothing arrived for ${WEBVIEW2_DOWNLOAD_STALL_SECONDS} seconds."
LangString WebView2DownloadStalled ${LANG_FARSI} "دریافت رها شد: ${WEBVIEW2_DOWNLOAD_STALL_SECONDS} ثانیه چیزی نرسید."
LangString WebView2Verifying ${LANG_ENGLISH} "Checking that Microsoft signed the downloaded installer…"
LangString WebView2Verifying ${LANG_FARSI} "در حال بررسی امضای مایکروسافت بر نصب‌کنندهٔ دریافت‌شده…"
LangString WebView2NotSigned ${LANG_ENGLISH} "The installer was not signed by Microsoft and was not run (error $1)."
LangString WebView2NotSigned ${LANG_FARSI} "نصب‌کننده امضای مایکروسافت را نداشت و اجرا نشد (خطای ${WEBVIEW2_LTR}$1)."
LangString WebView2Installing ${LANG_ENGLISH} "Installing the Microsoft Edge WebView2 Runtime…"
LangString WebView2Installing ${LANG_FARSI} "در حال نصب Microsoft Edge WebView2 Runtime…"
LangString WebView2NotStarted ${LANG_ENGLISH} "The installer of the Microsoft Edge WebView2 Runtime could not be started."
LangString WebView2NotStarted ${LANG_FARSI} "نصب‌کنندهٔ Microsoft Edge WebView2 Runtime اجرا نشد."
LangString WebView2Ended ${LANG_ENGLISH} "The installer of the Microsoft Edge WebView2 Runtime ended with code $2."
LangString WebView2Ended ${LANG_FARSI} "نصب‌کنندهٔ Microsoft Edge WebView2 Runtime با کد ${WEBVIEW2_LTR}$2 پایان یافت."
LangString WebView2Installed ${LANG_ENGLISH} "Microsoft Edge WebView2 Runtime $WebView2Version has been installed."
LangString WebView2Installed ${LANG_FARSI} "Microsoft Edge WebView2 Runtime نسخهٔ $WebView2Version نصب شد."
LangString WebView2Missing ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime could not be installed."
LangString WebView2Missing ${LANG_FARSI} "نصب Microsoft Edge WebView2 Runtime ممکن نشد."
; The finish page's notice, above the link to Microsoft's page.
LangString WebView2Notice ${LANG_ENGLISH} "$(^NameDA) needs the Microsoft Edge WebView2 Runtime to show its pages, but the runtime could not be installed (no connection to Microsoft, or its installation did not complete). Download and install it from Microsoft's page, then start $(^NameDA):"
LangString WebView2Notice ${LANG_FARSI} "$(^NameDA) برای نمایش صفحه‌ها به Microsoft Edge WebView2 Runtime نیاز دارد، اما نصب آن ممکن نشد (اتصال به مایکروسافت برقرار نشد یا نصب کامل نشد). آن را از صفحهٔ مایکروسافت دریافت و نصب کنید و سپس $(^NameDA) را اجرا کنید:"
; A line of an address, which reads left to right also on a right-to-left
; page: the left-to-right mark ending it there keeps its closing "/" on the
; right.
!macro WEBVIEW2_ADDRESS_LINE NAME TEXT
  LangString ${NAME} ${LANG_ENGLISH} "${TEXT}"
  LangString ${NAME} ${LANG_FARSI} "${TEXT}${U+200E}"
!macroend
!insertmacro WEBVIEW2_ADDRESS_LINE WebView2PageSite "${WEBVIEW2_RUNTIME_SITE}"
!insertmacro WEBVIEW2_ADDRESS_LINE WebView2PagePath "${WEBVIEW2_RUNTIME_PATH}"

; $WebView2Version := the runtime's version from the per-machine or the
; per-user key, "" when neither names one.
Function ReadWebView2Version
  ReadRegStr $WebView2Version HKLM "${WEBVIEW2_MACHINE_KEY}" "pv"
  ${If} $WebView2Version == ""
  ${OrIf} $WebView2Version == "0.0.0.0"
    ReadRegStr $WebView2Version HKCU "${WEBVIEW2_USER_KEY}" "pv"
  ${EndIf}
  ${If} $WebView2Version == "0.0.0.0"
    StrCpy $WebView2Version ""
  ${EndIf}
FunctionEnd

; The helpers' exit codes: 0, or an HRESULT saying why not (download_file.c,
; verify_signature.c); HRESULT_FROM_WIN32(ERROR_TIMEOUT) is a stalled
; download. E_FAIL stands for a helper that could not be started.
!define WEBVIEW2_DOWNLOAD_STALLED "0x800705B4"
!define WEBVIEW2_HELPER_NOT_STARTED "0x80004005"

; Runs the helper NAME (a file of INSTALLER_HELPERS) from $PLUGINSDIR with
; ARGUMENTS and waits for it; $1 := "0", or its exit code as "0x%08X". The
; details get no lines of NSIS's own for it (its extraction, its command
; line): the lines around it say what happens.
!macro WEBVIEW2_RUN_HELPER NAME ARGUMENTS
  SetDetailsPrint none
  File "/oname=$PLUGINSDIR\${NAME}" "${INSTALLER_HELPERS}\${NAME}"
  ClearErrors
  ExecWait '"$PLUGINSDIR\${NAME}" ${ARGUMENTS}' $1
  SetDetailsPrint lastused
  ${If} ${Errors}
    StrCpy $1 ${WEBVIEW2_HELPER_NOT_STARTED}
  ${ElseIf} $1 != 0
    IntFmt $1 "0x%08X" $1
  ${EndIf}
!macroend

Section "-Microsoft Edge WebView2 Runtime" SectionWebView2
  DetailPrint "$(WebView2Checking)"
  Call ReadWebView2Version
  ${If} $WebView2Version != ""
    DetailPrint "$(WebView2Present)"
    Return
  ${EndIf}

  InitPluginsDir
  StrCpy $0 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  DetailPrint "$(WebView2Downloading)"
  !insertmacro WEBVIEW2_RUN_HELPER download-file.exe \
    '"${WEBVIEW2_BOOTSTRAPPER_URL}" "$0" ${WEBVIEW2_DOWNLOAD_STALL_SECONDS}'
  ${If} $1 == ${WEBVIEW2_DOWNLOAD_STALLED}
    DetailPrint "$(WebView2DownloadStalled)"
  ${ElseIf} $1 != 0
    DetailPrint "$(WebView2DownloadFailed)"
  ${Else}
    DetailPrint "$(WebView2Verifying)"
    !insertmacro WEBVIEW2_RUN_HELPER verify-signature.exe '"$0" "${WEBVIEW2_BOOTSTRAPPER_SIGNER}"'
    ${If} $1 != 0
      DetailPrint "$(WebView2NotSigned)"
    ${Else}
      DetailPrint "$(WebView2Installing)"
      SetDetailsPrint none
      ClearErrors
      ExecWait '"$0" /silent /install' $2
      SetDetailsPrint lastused
      ${If} ${Errors}
        DetailPrint "$(WebView2NotStarted)"
      ${ElseIf} $2 != 0
        DetailPrint "$(WebView2Ended)"
      ${EndIf}
      Call ReadWebView2Version
    ${EndIf}
  ${EndIf}
  SetDetailsPrint none
  Delete "$0"
  SetDetailsPrint lastused

  ${If} $WebView2Version != ""
    DetailPrint "$(WebView2Installed)"
  ${Else}
    DetailPrint "$(WebView2Missing)"
    ; What went wrong stays in view until the user goes on to the finish
    ; page's notice (the page would otherwise go on by itself).
    SetDetailsView show
    SetAutoClose false
  ${EndIf}
SectionEnd

; The finish page's show function (MUI_PAGE_CUSTOMFUNCTION_SHOW): without the
; runtime, the notice and the link to Microsoft's page below the page's own
; text and its "Run" box, in the room the page leaves free there.
Var WebView2NoticeLabel
Var WebView2PageLink
; One line of the address, linking Microsoft's page.
!macro WEBVIEW2_PAGE_LINK TOP TEXT
  ${NSD_CreateLink} 120u ${TOP} 195u 10u "${TEXT}"
  Pop $WebView2PageLink
  SetCtlColors $WebView2PageLink "000080" "${MUI_BGCOLOR}"
  ${NSD_OnClick} $WebView2PageLink WebView2OpenRuntimePage
!macroend
Function WebView2FinishPageShow
  ${If} $WebView2Version != ""
    Return
  ${EndIf}
  ${NSD_CreateLabel} 120u 112u 195u 56u "$(WebView2Notice)"
  Pop $WebView2NoticeLabel
  SetCtlColors $WebView2NoticeLabel "${MUI_TEXTCOLOR}" "${MUI_BGCOLOR}"
  !insertmacro WEBVIEW2_PAGE_LINK 170u "$(WebView2PageSite)"
  !insertmacro WEBVIEW2_PAGE_LINK 180u "$(WebView2PagePath)"
FunctionEnd

Function WebView2OpenRuntimePage
  ExecShell "open" "${WEBVIEW2_RUNTIME_PAGE}"
FunctionEnd
