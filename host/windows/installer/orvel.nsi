; The Windows installer of Orvel: a per-user install, without administrator
; rights, under %LOCALAPPDATA%\Programs\Orvel, with a Start-menu shortcut,
; an uninstaller and the entry of "Apps & features" under the current
; user's Uninstall key.
;
; host/windows/installer/make-setup (run by scripts/package-windows) builds
; it with makensis and these definitions, taken from the Windows build:
;   VERSION       the client's version (3.1.40)
;   BUILD_NUMBER  its build number
;   ICON          the program's icon (the build's resources/orvel.ico)
;   FILE_LISTS    the folder of install_files.nsh and installed-files.txt
;                 (host/windows/installer/file-lists): exactly the files of
;                 the deployed program, and their record
;   OUTFILE       the setup program to write
;   INSTALLER_HELPERS  the folder of the setup program's own helpers
;                 (webview2.nsh), which it carries but never installs
; and, for the installer's test only, WEBVIEW2_BOOTSTRAPPER_URL,
; WEBVIEW2_BOOTSTRAPPER_SIGNER and WEBVIEW2_DOWNLOAD_STALL_SECONDS
; (webview2.nsh: the WebView2 runtime, installed when missing).
;
; What the uninstaller leaves: the user's data folder %LOCALAPPDATA%\Orvel
; (logs, downloads, preferences), the window placement under
; Software\Orvel, which a later install picks up again, and the WebView2
; runtime, which other programs share.

!ifndef VERSION | BUILD_NUMBER | ICON | FILE_LISTS | OUTFILE | INSTALLER_HELPERS
  !error "VERSION, BUILD_NUMBER, ICON, FILE_LISTS, OUTFILE and INSTALLER_HELPERS are given by host/windows/installer/make-setup"
!endif

; A 64-bit setup program for the 64-bit program: nothing to install on a
; 32-bit Windows anyway, and no 32-bit layer needed to run it.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define PRODUCT "Orvel"
!define PUBLISHER "Orvel"
!define PROGRAM "orvel.exe"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\Orvel.lnk"
; The main window's class: one exists while the program runs.
!define HOST_WINDOW_CLASS "ORVEL_HOST_WINDOW"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvel"
; Written by the program itself at each start (its own path as the command).
!define SCHEME_KEY "Software\Classes\orvel"
; The record of what an install put into $INSTDIR, installed with it
; (written by file-lists): its header line, then files relative to
; $INSTDIR, then folders ending in "\", deepest first; UTF-16LE.
!define INSTALLED_FILES "installed-files.txt"
!define INSTALLED_FILES_HEADER "; Orvel: installed files"

Name "$(ProductName)"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
InstallDir "$LOCALAPPDATA\Programs\Orvel"
; A reinstall or an update goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
; Says so when the WebView2 runtime is missing.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW WebView2FinishPageShow
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English unless Windows speaks Persian.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Farsi"

; The name on the setup program's pages, as the program's own texts spell it.
LangString ProductName ${LANG_ENGLISH} "${PRODUCT}"
LangString ProductName ${LANG_FARSI} "اورل"
LangString ProgramRunning ${LANG_ENGLISH} "${PRODUCT} is running. Close it and try again."
LangString ProgramRunning ${LANG_FARSI} "اورل در حال اجراست. آن را ببندید و دوباره تلاش کنید."

; The product states no copyright line of its own.
!pragma warning disable 9100
VIProductVersion "${VERSION}.${BUILD_NUMBER}"
VIFileVersion "${VERSION}.${BUILD_NUMBER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}+${BUILD_NUMBER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}+${BUILD_NUMBER}"

; Files of a running program cannot be replaced or removed: ask the user
; to close it first; a silent run ends with exit code 2 instead.
!macro WAIT_UNTIL_CLOSED
  retry_while_running:
  FindWindow $0 "${HOST_WINDOW_CLASS}"
  ${If} $0 <> 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRunning)" /SD IDCANCEL IDRETRY retry_while_running
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

; Removes what the record in $INSTDIR names: its files, then its folders
; when they are empty (a folder holding something of the user's stays), then
; the record itself. The installer runs it before it copies its files, the
; uninstaller to remove them. Nothing happens without a record, or with a
; file of that name whose first line is not the header; a line that could
; lead out of $INSTDIR (a drive, a "/", a leading "\" or a ".." part) is
; skipped.
Var Record
Var Line
Var LineNumber
Var Char
Var Wrapped
Var Position
Var Length
Var Safe
!macro REMOVE_INSTALLED_FILES un
Function ${un}RemoveInstalledFiles
  ClearErrors
  FileOpen $Record "$INSTDIR\${INSTALLED_FILES}" r
  ${If} ${Errors}
    Return
  ${EndIf}
  StrCpy $LineNumber 0
  ${Do}
    ClearErrors
    FileReadUTF16LE $Record $Line
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    IntOp $LineNumber $LineNumber + 1
    ; Without its byte order mark and line end.
    StrCpy $Char $Line 1
    ${If} $Char == "${U+FEFF}"
      StrCpy $Line $Line "" 1
    ${EndIf}
    ${Do}
      StrCpy $Char $Line 1 -1
      ${If} $Char == "$\r"
      ${OrIf} $Char == "$\n"
        StrCpy $Line $Line -1
      ${Else}
        ${Break}
      ${EndIf}
    ${Loop}
    ${If} $LineNumber == 1
      ${If} $Line == "${INSTALLED_FILES_HEADER}"
        ${Continue}
      ${EndIf}
      StrCpy $LineNumber 0  ; not a record of this installer's
      ${Break}
    ${EndIf}
    Call ${un}CheckRecordedPath
    ${If} $Safe == 1
      StrCpy $Char $Line 1 -1
      ${If} $Char == "\"
        RMDir "$INSTDIR\$Line"
      ${Else}
        Delete "$INSTDIR\$Line"
      ${EndIf}
    ${EndIf}
  ${Loop}
  FileClose $Record
  ${If} $LineNumber > 0
    Delete "$INSTDIR\${INSTALLED_FILES}"
  ${EndIf}
FunctionEnd

; $Safe := 1 when $Line is a path inside $INSTDIR, else 0.
Function ${un}CheckRecordedPath
  StrCpy $Safe 0
  StrCpy $Char $Line 1
  ${If} $Line == ""
  ${OrIf} $Char == "\"
    Return
  ${EndIf}
  StrCpy $Wrapped "\$Line\"
  StrLen $Length $Wrapped
  ${For} $Position 0 $Length
    StrCpy $Char $Wrapped 1 $Position
    ${If} $Char == ":"
    ${OrIf} $Char == "/"
      Return
    ${EndIf}
    StrCpy $Char $Wrapped 4 $Position
    ${If} $Char == "\..\"
      Return
    ${EndIf}
  ${Next}
  StrCpy $Safe 1
FunctionEnd
!macroend
!insertmacro REMOVE_INSTALLED_FILES ""
!insertmacro REMOVE_INSTALLED_FILES "un."

Function .onInit
  SetShellVarContext current
  !insertmacro WAIT_UNTIL_CLOSED
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro WAIT_UNTIL_CLOSED
FunctionEnd

Section "${PRODUCT}" SectionProduct
  SectionIn RO
  ; What an earlier install put here goes first, so that an update leaves
  ; nothing of the version before that this one no longer ships.
  Call RemoveInstalledFiles
  !include "${FILE_LISTS}/install_files.nsh"
  File "/oname=${INSTALLED_FILES}" "${FILE_LISTS}/${INSTALLED_FILES}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; One name in every language, so the uninstaller finds it whatever the
  ; language of either run.
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  ; --- The shortcut's AppUserModelID ------------------------------------
  ; The ID the program gives itself before its first window
  ; (host/windows/app_user_model_id.h), so that the running window and this
  ; shortcut, pinned, are one taskbar button. Debian's NSIS has no WinShell
  ; plug-in: the shortcut's IPropertyStore through the System plug-in
  ; (IShellLinkW, IPersistFile::Load, IPropertyStore::SetValue of
  ; PKEY_AppUserModel_ID as VT_LPWSTR, Commit, IPersistFile::Save). Any
  ; step that fails leaves the shortcut as CreateShortcut made it.
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .R1) i .R0'
  ${If} $R0 = 0
    System::Call '$R1->0(g "{0000010B-0000-0000-C000-000000000046}", *p .R2) i .R0'
    ${If} $R0 = 0
      System::Call '$R2->5(w "${SHORTCUT}", i 2) i .R0'
      ${If} $R0 = 0
        System::Call '$R1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .R3) i .R0'
        ${If} $R0 = 0
          System::Call '*(&g16 "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .R4'
          System::Call '*(&w64 "Orvel.Desktop") p .R5'
          System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p R5, p 0) p .R6'
          System::Call '$R3->6(p R4, p R6) i .R0'
          ${If} $R0 = 0
            System::Call '$R3->7() i .R0'
            System::Call '$R2->6(p 0, i 1) i .R0'
          ${EndIf}
          System::Free $R6
          System::Free $R5
          System::Free $R4
          System::Call '$R3->2()'
        ${EndIf}
      ${EndIf}
      System::Call '$R2->2()'
    ${EndIf}
    System::Call '$R1->2()'
  ${EndIf}
  ; --- end of the shortcut's AppUserModelID -------------------------------

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as "Apps & features" reads it: what this section installed
  ; (NSIS knows its files' sizes) and the uninstaller, not whatever else
  ; the folder holds.
  SectionGetSize ${SectionProduct} $0
  ${GetSize} "$INSTDIR" "/M=${UNINSTALLER} /S=0K /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; After the program: the WebView2 runtime, downloaded and installed when
; missing.
!include "${__FILEDIR__}/webview2.nsh"

Section "Uninstall"
  ; The orvel: links: the program registers itself at each start. A handler
  ; left pointing at a removed program breaks every link, so it goes with the
  ; program; one that points elsewhere (another copy of the program the user
  ; runs) is that copy's and stays.
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  StrLen $1 '"$INSTDIR\'
  StrCpy $2 $0 $1
  ${If} $2 == '"$INSTDIR\'  ; LogicLib's == ignores case, as Windows paths do
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}

  Delete "${SHORTCUT}"
  Call un.RemoveInstalledFiles
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: whatever else the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
