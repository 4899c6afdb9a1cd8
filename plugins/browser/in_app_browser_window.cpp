/*
 * Builds the browser window: the object name the host looks it up by, and a margin-free layout
 * filled by one web view without a context menu.
 */
#include "in_app_browser_window.h"

#include <QVBoxLayout>
#include <QWebEngineView>

InAppBrowser::InAppBrowser(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("InAppBrowser"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_view = new QWebEngineView(this);
  // The page's own menu replaces the browser's.
  m_view->setContextMenuPolicy(Qt::NoContextMenu);
  layout->addWidget(m_view);
}
