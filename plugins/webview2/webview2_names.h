#pragma once

#include <QString>

#include "webview2_sdk.h"

namespace orvel::plugins::webview2 {

// WebView2's enumerations in the port's words: the names the core logs and
// decides on ("RENDER_PROCESS_EXITED", "CONNECTION_ABORTED", "MICROPHONE").
// A value this build does not know is "UNKNOWN" (with its number for the
// process failure's kind and reason, so a log still tells it).

// The port's error type (WebResourceError::type) of a failed navigation.
QString webErrorType(COREWEBVIEW2_WEB_ERROR_STATUS status);
// An English sentence for the error screen's details.
QString webErrorDescription(COREWEBVIEW2_WEB_ERROR_STATUS status);
QString processFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
QString processFailedReason(COREWEBVIEW2_PROCESS_FAILED_REASON reason);
// The port's resource name of a permission (PermissionRequest::resources).
QString permissionResource(COREWEBVIEW2_PERMISSION_KIND kind);

}  // namespace orvel::plugins::webview2
