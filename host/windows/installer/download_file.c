/* download-file: the setup program's download of one file, which gives up
 * when the network stalls. Carried in the setup program's $PLUGINSDIR,
 * never installed.
 *
 *   download-file <address> <file> <stall limit in seconds>
 *
 * Fetches <address> with WinINet, which urlmon's URLDownloadToFileW also
 * uses: the user's proxy settings (INTERNET_OPEN_TYPE_PRECONFIG), HTTPS with
 * the server's certificate checked, redirects followed (InternetOpenUrlW;
 * from HTTP to HTTPS too, never from HTTPS to HTTP), nothing from or into
 * the cache.
 *
 * Exit code 0 when <file> holds the whole body of a 200 answer (as long as
 * its Content-Length says, when it says). Otherwise an HRESULT saying why:
 * HTTP_E_STATUS_* (0x80190000 + the status) for another answer,
 * HRESULT_FROM_WIN32 of WinINet's error (no connection, a failed TLS
 * handshake, WinINet's own time limits, ...), of
 * ERROR_INTERNET_CONNECTION_ABORTED when the body ended short of its
 * length, of ERROR_TIMEOUT when nothing arrived for <stall limit> seconds
 * (while connecting, waiting for the answer or for the next bytes of the
 * body: the time counts from the last bytes), or of a file error;
 * E_INVALIDARG for a wrong command line. Whatever <file> holds then is no
 * download; the caller removes it. The reason is also written to standard
 * error.
 *
 * A stalled connection can keep a WinINet call waiting long (under Wine, a
 * read of a stalled body had not ended after 4 minutes), so the download
 * runs on a thread of its own and the main thread watches its progress; at
 * the limit the process ends at once, whatever that thread waits for.
 *
 * A GUI program without a window: the setup program runs it with ExecWait,
 * and no console appears. */
#include <windows.h>

/* After windows.h: they use its types. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <wininet.h>

#ifndef HTTP_E_STATUS_UNEXPECTED
#define HTTP_E_STATUS_UNEXPECTED ((HRESULT)0x80190001L)
#endif

/* Written by the download thread, read by the main thread (which reads
 * downloadResult only once that thread has ended). */
static volatile LONG64 lastProgress; /* GetTickCount64 of the last bytes */
static HRESULT downloadResult;       /* set before the thread ends */

struct Download {
  const wchar_t* address;
  const wchar_t* path;
};

static void progressed(void) { InterlockedExchange64(&lastProgress, (LONG64)GetTickCount64()); }

static HRESULT lastInternetError(void) { return HRESULT_FROM_WIN32(GetLastError()); }

/* The answer's numeric header `query` (HTTP_QUERY_...), or -1 when absent. */
static long long numericHeader(HINTERNET request, DWORD query) {
  wchar_t text[32];
  DWORD size = sizeof text;
  DWORD index = 0;
  if (!HttpQueryInfoW(request, query, text, &size, &index)) {
    return -1;
  }
  wchar_t* end = NULL;
  unsigned long long value = _wcstoui64(text, &end, 10);
  return end != text && *end == L'\0' && value <= LLONG_MAX ? (long long)value : -1;
}

/* Copies the body of `request` into `file`. */
static HRESULT copyBody(HINTERNET request, HANDLE file) {
  long long length = numericHeader(request, HTTP_QUERY_CONTENT_LENGTH);
  long long received = 0;
  static BYTE buffer[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!InternetReadFile(request, buffer, sizeof buffer, &read)) {
      return lastInternetError();
    }
    if (read == 0) {
      break;
    }
    progressed();
    DWORD written = 0;
    if (!WriteFile(file, buffer, read, &written, NULL) || written != read) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    received += read;
  }
  return length >= 0 && received != length ? HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED)
                                           : S_OK;
}

static HRESULT download(const struct Download* job) {
  HINTERNET internet = InternetOpenW(L"Orvel Setup", INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
  if (!internet) {
    return lastInternetError();
  }
  HRESULT result = S_OK;
  HINTERNET request =
      InternetOpenUrlW(internet, job->address, NULL, 0,
                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                           INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS,
                       0);
  if (!request) {
    result = lastInternetError();
  } else {
    progressed();
    long long status = numericHeader(request, HTTP_QUERY_STATUS_CODE);
    if (status != HTTP_STATUS_OK) {
      result = status >= 100 && status <= 599 ? MAKE_HRESULT(SEVERITY_ERROR, FACILITY_HTTP, status)
                                              : HTTP_E_STATUS_UNEXPECTED;
    } else {
      HANDLE file = CreateFileW(job->path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file == INVALID_HANDLE_VALUE) {
        result = HRESULT_FROM_WIN32(GetLastError());
      } else {
        result = copyBody(request, file);
        if (!CloseHandle(file) && result == S_OK) {
          result = HRESULT_FROM_WIN32(GetLastError());
        }
      }
    }
    InternetCloseHandle(request);
  }
  InternetCloseHandle(internet);
  return result;
}

static DWORD WINAPI downloadThread(void* job) {
  downloadResult = download(job);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  wchar_t* end = NULL;
  unsigned long limit = argc == 4 ? wcstoul(argv[3], &end, 10) : 0;
  if (argc != 4 || end == argv[3] || *end != L'\0' || limit == 0 || limit > 24 * 60 * 60) {
    fwprintf(stderr, L"usage: download-file <address> <file> <stall limit in seconds>\n");
    return E_INVALIDARG;
  }
  struct Download job = {argv[1], argv[2]};
  progressed();
  HANDLE thread = CreateThread(NULL, 0, downloadThread, &job, 0, NULL);
  if (!thread) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  const ULONGLONG limitMs = limit * 1000ULL;
  while (WaitForSingleObject(thread, 250) == WAIT_TIMEOUT) {
    ULONGLONG quiet =
        GetTickCount64() - (ULONGLONG)InterlockedCompareExchange64(&lastProgress, 0, 0);
    if (quiet >= limitMs) {
      fwprintf(stderr, L"%ls: nothing arrived for %lu s\n", argv[1], limit);
      fflush(stderr);
      /* At once: the download thread may be inside a call that never
       * returns, which an orderly exit could wait for. */
      TerminateProcess(GetCurrentProcess(), (UINT)HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    }
  }
  CloseHandle(thread);
  if (downloadResult != S_OK) {
    fwprintf(stderr, L"%ls: not downloaded (0x%08lX)\n", argv[1], (unsigned long)downloadResult);
  }
  return downloadResult;
}
