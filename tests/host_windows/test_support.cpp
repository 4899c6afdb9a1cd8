#include "test_support.h"

#include <fstream>
#include <sstream>

#include "fake_engine_protocol.h"
#include "utf8.h"
#include "win32_window.h"

namespace orvel::test {

void DeleteUserKey(const wchar_t* path) { RegDeleteTreeW(HKEY_CURRENT_USER, path); }

void WriteUserDword(const wchar_t* path, const wchar_t* name, DWORD value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

std::optional<DWORD> ReadUserDword(const wchar_t* path, const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return value;
}

std::optional<RegistryValue> ReadUserValue(const wchar_t* path, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryValue value;
  DWORD size = 0;
  LONG status = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.bytes.resize(size);
    status = RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

bool UserKeyExists(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

namespace {

void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(path);
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

std::wstring MakeScratchFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"orvel-host-tests\\" + name;
  CreateDirectoryW((std::wstring(temp) + L"orvel-host-tests").c_str(), nullptr);
  DeleteTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring ThisExecutableFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

bool WaitUntil(const std::function<bool()>& condition, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

HWND FindHostWindow(DWORD pid) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, host::kWindowClassName, nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == pid) return window;
  }
  return nullptr;
}

HostProcess::HostProcess(Options options) {
  static int starts = 0;
  const std::wstring logs = MakeScratchFolder(L"engine-log-" + std::to_wstring(GetCurrentProcessId()) +
                                              L"-" + std::to_wstring(++starts));
  m_logPath = logs + L"\\engine.log";

  // The environment block: ours, with the fake engine's log and the
  // options' variables put over it.
  options.environment.insert(options.environment.begin(), {L"ORVEL_FAKE_ENGINE_LOG", m_logPath});
  std::vector<std::wstring> variables;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* p = current; *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    bool replaced = false;
    for (const auto& [name, value] : options.environment) {
      if (_wcsnicmp(entry.c_str(), (name + L"=").c_str(), name.size() + 1) == 0) replaced = true;
    }
    if (!replaced) variables.push_back(entry);
  }
  FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : options.environment) {
    if (!value.empty()) variables.push_back(name + L"=" + value);
  }
  std::wstring block;
  for (const std::wstring& variable : variables) block += variable + L'\0';
  block += L'\0';

  const std::wstring folder = options.folder.empty() ? ThisExecutableFolder() : options.folder;
  const std::wstring exe = folder + L"\\orvel.exe";
  std::wstring commandLine = L"\"" + exe + L"\"";
  for (const std::wstring& argument : options.arguments) commandLine += L" \"" + argument + L"\"";

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  if (CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                     CREATE_UNICODE_ENVIRONMENT, block.data(), folder.c_str(),
                     &startup, &info)) {
    CloseHandle(info.hThread);
    m_process = info.hProcess;
    m_pid = info.dwProcessId;
  }
}

HostProcess::~HostProcess() {
  if (m_process == nullptr) return;
  if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
    TerminateProcess(m_process, 99);
    WaitForSingleObject(m_process, 10000);
  }
  CloseHandle(m_process);
}

std::optional<DWORD> HostProcess::WaitForExit() {
  if (m_process == nullptr) return std::nullopt;
  if (WaitForSingleObject(m_process, 30000) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(m_process, &code);
  return code;
}

HWND HostProcess::WaitForVisibleWindow() {
  WaitUntil([&] {
    m_window = FindHostWindow(m_pid);
    return m_window != nullptr && IsWindowVisible(m_window);
  });
  return m_window != nullptr && IsWindowVisible(m_window) ? m_window : nullptr;
}

HWND HostProcess::ViewWindow() {
  if (m_window == nullptr) m_window = FindHostWindow(m_pid);
  return FindWindowExW(m_window, nullptr, kFakeViewClass, nullptr);
}

LRESULT HostProcess::Command(const std::string& command) {
  COPYDATASTRUCT data = {};
  data.dwData = kFakeCommandTag;
  data.cbData = static_cast<DWORD>(command.size());
  data.lpData = const_cast<char*>(command.data());
  return SendMessageW(ViewWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

std::optional<DWORD> HostProcess::Close() {
  if (m_window == nullptr) m_window = FindHostWindow(m_pid);
  PostMessageW(m_window, WM_CLOSE, 0, 0);
  return WaitForExit();
}

std::vector<std::string> HostProcess::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream text(ReadFileBytes(m_logPath));
  std::string line;
  while (std::getline(text, line)) lines.push_back(line);
  return lines;
}

int HostProcess::CountLines(const std::string& line) const {
  int count = 0;
  for (const std::string& entry : LogLines()) count += entry == line ? 1 : 0;
  return count;
}

}  // namespace orvel::test
