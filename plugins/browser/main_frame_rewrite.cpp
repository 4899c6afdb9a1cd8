/*
 * Asks the rewrite only about main-frame requests; no rewrite set, or an empty answer, leaves the
 * request unchanged.
 */
#include "main_frame_rewrite.h"

namespace orvel::plugins {

void MainFrameRewrite::interceptRequest(QWebEngineUrlRequestInfo& info) {
  if (!m_rewrite || info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
  if (const auto target = m_rewrite(info.requestUrl())) info.redirect(*target);
}

}  // namespace orvel::plugins
