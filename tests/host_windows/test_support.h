// Shared fixtures of the Wine tests: registry scratch work, scratch folders,
// starting orvel.exe with the fake engine and reading what the engine saw.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel::test {

// Deletes HKCU\<path> with everything below it; a missing key is fine.
void DeleteUserKey(const wchar_t* path);
void WriteUserDword(const wchar_t* path, const wchar_t* name, DWORD value);
std::optional<DWORD> ReadUserDword(const wchar_t* path, const wchar_t* name);

struct RegistryValue {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};
std::optional<RegistryValue> ReadUserValue(const wchar_t* path, const wchar_t* name);
bool UserKeyExists(const wchar_t* path);

// A new empty folder under %TEMP% for one test.
std::wstring MakeScratchFolder(const std::wstring& name);
std::wstring ThisExecutableFolder();
std::string ReadFileBytes(const std::wstring& path);

// Polls until the condition holds or about `seconds` have passed (the limit
// only stops a broken run from hanging; no test measures time).
bool WaitUntil(const std::function<bool()>& condition, int seconds = 20);

// orvel.exe from the build, with the fake engine beside it (or the product's,
// with the real engine). Every start gets its own fake-engine log, which
// the real engine leaves alone.
class HostProcess {
 public:
  struct Options {
    std::vector<std::wstring> arguments;
    std::vector<std::pair<std::wstring, std::wstring>> environment;  // added or replaced
    // The folder of the orvel.exe to start; empty: this test's own folder
    // (the host over the stand-in engine).
    std::wstring folder;
  };

  explicit HostProcess(Options options = {});
  ~HostProcess();  // kills a process still running

  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool started() const { return m_process != nullptr; }
  DWORD pid() const { return m_pid; }
  // The process's exit code once it has ended; nullopt when it did not end.
  std::optional<DWORD> WaitForExit();
  // The host's main window once it is visible (first frame drawn).
  HWND WaitForVisibleWindow();
  // The fake engine's view inside the main window.
  HWND ViewWindow();
  // Sends a fake-engine command (fake_engine_protocol.h) and returns its result.
  LRESULT Command(const std::string& command);
  // Closes the main window as the user would and waits for the exit code.
  std::optional<DWORD> Close();

  std::vector<std::string> LogLines() const;
  // How many log lines equal line exactly.
  int CountLines(const std::string& line) const;
  const std::wstring& logPath() const { return m_logPath; }

 private:
  HANDLE m_process = nullptr;
  DWORD m_pid = 0;
  HWND m_window = nullptr;
  std::wstring m_logPath;
};

// The main window of a running host, found by class, owned by process pid.
HWND FindHostWindow(DWORD pid);

}  // namespace orvel::test
