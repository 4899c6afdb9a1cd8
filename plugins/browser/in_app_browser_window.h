#pragma once

#include <QWidget>

class QWebEngineView;

// The browser window: a plain widget around the web view, created as a
// direct child of the engine view. The host finds it by this class name
// ("InAppBrowser") when the core asks it to adopt the browser.
class InAppBrowser : public QWidget {
  Q_OBJECT

 public:
  explicit InAppBrowser(QWidget* parent);
  QWebEngineView* webView() const { return m_view; }

 private:
  QWebEngineView* m_view;
};
