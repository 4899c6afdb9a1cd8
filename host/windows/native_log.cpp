#include "native_log.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "utf8.h"

namespace orvel::host {

namespace {

constexpr DWORD kPathBufferSize = MAX_PATH;  // 260, terminator included
constexpr size_t kPrefixBufferSize = 100;

}  // namespace

void WriteNativeLog(const wchar_t* message) {
  wchar_t base[kPathBufferSize] = {};
  const DWORD read = GetEnvironmentVariableW(L"LOCALAPPDATA", base, kPathBufferSize);
  // 0: not set. Not below the buffer size: the value did not fit and the call
  // reported the needed size instead; a cut path would log somewhere else.
  if (read == 0 || read >= kPathBufferSize) return;

  std::wstring path(base);
  path += L"\\Orvel";
  CreateDirectoryW(path.c_str(), nullptr);
  path += L"\\logs";
  CreateDirectoryW(path.c_str(), nullptr);
  path += L"\\host-native.log";

  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;

  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t prefix[kPrefixBufferSize] = {};
  swprintf(prefix, kPrefixBufferSize, L"%04u-%02u-%02uT%02u:%02u:%02u pid=%lu ",
           static_cast<unsigned>(now.wYear), static_cast<unsigned>(now.wMonth),
           static_cast<unsigned>(now.wDay), static_cast<unsigned>(now.wHour),
           static_cast<unsigned>(now.wMinute), static_cast<unsigned>(now.wSecond),
           static_cast<unsigned long>(GetCurrentProcessId()));

  std::wstring line(prefix);
  if (message != nullptr) line += message;
  line += L"\r\n";
  const std::string utf8 = ToUtf8(line.c_str());

  DWORD written = 0;
  WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace orvel::host
