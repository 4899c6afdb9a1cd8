#pragma once

// The WebView2 SDK's header as this build compiles it: Windows first, then
// WebView2.h (which reaches <eventtoken.h> through the build's EventToken.h).
// The interfaces' IIDs come from the header's own IID_ constants, so no
// __uuidof is needed.
#include <windows.h>

#include <objidl.h>

#include <WebView2.h>
