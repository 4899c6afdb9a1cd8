#include "webview2_names.h"

namespace orvel::plugins::webview2 {

QString webErrorType(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
      return QStringLiteral("CERTIFICATE_COMMON_NAME_IS_INCORRECT");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
      return QStringLiteral("CERTIFICATE_EXPIRED");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
      return QStringLiteral("CLIENT_CERTIFICATE_CONTAINS_ERRORS");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
      return QStringLiteral("CERTIFICATE_REVOKED");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return QStringLiteral("CERTIFICATE_IS_INVALID");
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return QStringLiteral("SERVER_UNREACHABLE");
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return QStringLiteral("TIMEOUT");
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return QStringLiteral("ERROR_HTTP_INVALID_SERVER_RESPONSE");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
      return QStringLiteral("CONNECTION_ABORTED");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return QStringLiteral("CONNECTION_RESET");
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return QStringLiteral("DISCONNECTED");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return QStringLiteral("CANNOT_CONNECT");
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return QStringLiteral("HOST_NAME_NOT_RESOLVED");
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return QStringLiteral("OPERATION_CANCELED");
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
      return QStringLiteral("REDIRECT_FAILED");
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR:
      return QStringLiteral("UNEXPECTED_ERROR");
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
      return QStringLiteral("VALID_AUTHENTICATION_CREDENTIALS_REQUIRED");
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
      return QStringLiteral("VALID_PROXY_AUTHENTICATION_REQUIRED");
    default:
      return QStringLiteral("UNKNOWN");
  }
}

QString webErrorDescription(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
      return QStringLiteral("The server's certificate is not for this host.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
      return QStringLiteral("The server's certificate has expired.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
      return QStringLiteral("The client certificate contains errors.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
      return QStringLiteral("The server's certificate has been revoked.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return QStringLiteral("The server's certificate is not valid.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return QStringLiteral("The server could not be reached.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return QStringLiteral("The connection timed out.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return QStringLiteral("The server returned an invalid response.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
      return QStringLiteral("The connection was aborted.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return QStringLiteral("The connection was reset.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return QStringLiteral("The network connection was lost.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return QStringLiteral("The connection to the server could not be made.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return QStringLiteral("The server's name could not be resolved.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return QStringLiteral("The navigation was canceled.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
      return QStringLiteral("The server's redirect failed.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR:
      return QStringLiteral("An unexpected error occurred.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
      return QStringLiteral("The server requires credentials.");
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
      return QStringLiteral("The proxy requires credentials.");
    default:
      return QStringLiteral("The page could not be loaded.");
  }
}

QString processFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return QStringLiteral("BROWSER_PROCESS_EXITED");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return QStringLiteral("RENDER_PROCESS_EXITED");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return QStringLiteral("RENDER_PROCESS_UNRESPONSIVE");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      return QStringLiteral("FRAME_RENDER_PROCESS_EXITED");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED:
      return QStringLiteral("UTILITY_PROCESS_EXITED");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED:
      return QStringLiteral("SANDBOX_HELPER_PROCESS_EXITED");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
      return QStringLiteral("GPU_PROCESS_EXITED");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED:
      return QStringLiteral("PPAPI_PLUGIN_PROCESS_EXITED");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED:
      return QStringLiteral("PPAPI_BROKER_PROCESS_EXITED");
    case COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED:
      return QStringLiteral("UNKNOWN_PROCESS_EXITED");
    default:
      return QStringLiteral("UNKNOWN(%1)").arg(static_cast<int>(kind));
  }
}

QString processFailedReason(COREWEBVIEW2_PROCESS_FAILED_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED:
      return QStringLiteral("UNEXPECTED");
    case COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE:
      return QStringLiteral("UNRESPONSIVE");
    case COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED:
      return QStringLiteral("TERMINATED");
    case COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED:
      return QStringLiteral("CRASHED");
    case COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED:
      return QStringLiteral("LAUNCH_FAILED");
    case COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY:
      return QStringLiteral("OUT_OF_MEMORY");
    case COREWEBVIEW2_PROCESS_FAILED_REASON_PROFILE_DELETED:
      return QStringLiteral("PROFILE_DELETED");
    default:
      return QStringLiteral("UNKNOWN(%1)").arg(static_cast<int>(reason));
  }
}

QString permissionResource(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return QStringLiteral("MICROPHONE");
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return QStringLiteral("CAMERA");
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return QStringLiteral("GEOLOCATION");
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return QStringLiteral("NOTIFICATIONS");
    case COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS:
      return QStringLiteral("OTHER_SENSORS");
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return QStringLiteral("CLIPBOARD_READ");
    case COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS:
      return QStringLiteral("MULTIPLE_AUTOMATIC_DOWNLOADS");
    case COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE:
      return QStringLiteral("FILE_READ_WRITE");
    case COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY:
      return QStringLiteral("AUTOPLAY");
    case COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS:
      return QStringLiteral("LOCAL_FONTS");
    case COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES:
      return QStringLiteral("MIDI_SYSTEM_EXCLUSIVE_MESSAGES");
    case COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT:
      return QStringLiteral("WINDOW_MANAGEMENT");
    default:
      return QStringLiteral("OTHER");
  }
}

}  // namespace orvel::plugins::webview2
