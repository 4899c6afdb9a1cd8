/* The installer test's view of a setup program's window under Wine: what
 * its page says, and a press of one of its buttons, as a person reads and
 * clicks them.
 *
 *   setup-window texts       prints each visible control of the page, one a
 *                            line: "<control id>|<class>|<text>" (UTF-8; line
 *                            breaks of a text become spaces); exit code 1
 *                            while no setup window is open
 *   setup-window details     prints the lines of the installation page's
 *                            details list, one a line (UTF-8); exit code 1
 *                            while no such page is open
 *   setup-window click <id>  presses the window's button of that control id
 *                            (NSIS: 1 next/install/finish, 2 cancel, 3 back)
 *
 * The setup window is the visible top-level dialog holding NSIS's page area
 * (control 1018). Texts are asked for with WM_GETTEXT, which Windows carries
 * across processes (GetWindowText would not ask another process's control).
 * The details are NSIS's list view (control 1016 of the installation page):
 * LVM_GETITEMTEXTW, whose LVITEMW and text buffer must be in the setup
 * program's memory ("LVM_GETITEMTEXT message": the list view writes into
 * pszText), so they are made there with VirtualAllocEx. A press is the
 * WM_COMMAND/BN_CLICKED a click sends the dialog. */
#include <windows.h>

#include <commctrl.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

enum { kPageArea = 1018, kDetailsList = 1016, kWaitMs = 5000, kLineChars = 1024 };

static BOOL CALLBACK findSetupWindow(HWND window, LPARAM found) {
  wchar_t className[64];
  if (!IsWindowVisible(window) || !GetClassNameW(window, className, 64) ||
      wcscmp(className, L"#32770") != 0 || !GetDlgItem(window, kPageArea)) {
    return TRUE;
  }
  *(HWND*)found = window;
  return FALSE;
}

static void printUtf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char* bytes = malloc(size > 0 ? size : 1);
  if (bytes && size > 0 && WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL) > 0) {
    fputs(bytes, stdout);
  }
  free(bytes);
}

static BOOL CALLBACK printControl(HWND control, LPARAM unused) {
  (void)unused;
  if (!IsWindowVisible(control)) {
    return TRUE;
  }
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kWaitMs, &length)) {
    length = 0;
  }
  wchar_t* text = calloc(length + 1, sizeof(wchar_t));
  DWORD_PTR copied = 0;
  if (text && length > 0) {
    SendMessageTimeoutW(control, WM_GETTEXT, length + 1, (LPARAM)text, SMTO_ABORTIFHUNG, kWaitMs,
                        &copied);
    for (wchar_t* c = text; *c; ++c) {
      if (*c == L'\r' || *c == L'\n') {
        *c = L' ';
      }
    }
  }
  wchar_t className[64] = L"";
  GetClassNameW(control, className, 64);
  wchar_t head[96];
  swprintf(head, 96, L"%d|%ls|", GetDlgCtrlID(control), className);
  printUtf8(head);
  printUtf8(text ? text : L"");
  fputs("\n", stdout);
  free(text);
  return TRUE;
}

static BOOL CALLBACK findDetailsList(HWND control, LPARAM found) {
  wchar_t className[64];
  if (GetDlgCtrlID(control) != kDetailsList || !GetClassNameW(control, className, 64) ||
      wcscmp(className, WC_LISTVIEWW) != 0) {
    return TRUE;
  }
  *(HWND*)found = control;
  return FALSE;
}

/* Prints the details list's lines; 0 when printed. */
static int printDetails(HWND setup) {
  HWND list = NULL;
  EnumChildWindows(setup, findDetailsList, (LPARAM)&list);
  DWORD processId = 0;
  if (!list || !GetWindowThreadProcessId(list, &processId)) {
    return 1;
  }
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
  if (!process) {
    return 1;
  }
  const SIZE_T textBytes = kLineChars * sizeof(wchar_t);
  BYTE* remote = VirtualAllocEx(process, NULL, sizeof(LVITEMW) + textBytes,
                                MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  int status = remote ? 0 : 1;
  DWORD_PTR count = 0;
  if (remote &&
      !SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, kWaitMs, &count)) {
    status = 1;
  }
  for (DWORD_PTR i = 0; status == 0 && i < count; ++i) {
    LVITEMW item = {
        .iSubItem = 0, .pszText = (wchar_t*)(remote + sizeof(LVITEMW)), .cchTextMax = kLineChars};
    wchar_t text[kLineChars + 1] = L"";
    DWORD_PTR copied = 0;
    if (!WriteProcessMemory(process, remote, &item, sizeof item, NULL) ||
        !SendMessageTimeoutW(list, LVM_GETITEMTEXTW, i, (LPARAM)remote, SMTO_ABORTIFHUNG, kWaitMs,
                             &copied) ||
        !ReadProcessMemory(process, remote + sizeof(LVITEMW), text, textBytes, NULL)) {
      status = 1;
      break;
    }
    text[kLineChars] = L'\0';
    printUtf8(text);
    fputs("\n", stdout);
  }
  if (remote) {
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return status;
}

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  HWND setup = NULL;
  EnumWindows(findSetupWindow, (LPARAM)&setup);
  if (argc == 2 && wcscmp(argv[1], L"texts") == 0) {
    if (!setup) {
      return 1;
    }
    EnumChildWindows(setup, printControl, 0);
    return 0;
  }
  if (argc == 2 && wcscmp(argv[1], L"details") == 0) {
    return setup ? printDetails(setup) : 1;
  }
  if (argc == 3 && wcscmp(argv[1], L"click") == 0) {
    int id = _wtoi(argv[2]);
    HWND button = setup ? GetDlgItem(setup, id) : NULL;
    if (!button || !IsWindowEnabled(button)) {
      return 1;
    }
    return PostMessageW(setup, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button) ? 0 : 1;
  }
  fputs("usage: setup-window texts | setup-window details | setup-window click <control id>\n",
        stderr);
  return 2;
}
