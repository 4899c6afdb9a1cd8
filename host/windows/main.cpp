// The Windows GUI entry of orvel.exe. None of the four arguments is used:
// the command line is read again by the host, and the first show command
// follows the saved placement.
#include <windows.h>

#include "host_entry.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) { return orvel::host::RunHost(); }
