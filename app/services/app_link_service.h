#pragma once

#include <QObject>

namespace orvel {

// Receives app links from the link plug-in for the life of the process.
// The shared instance subscribes once.
class AppLinkService : public QObject {
  Q_OBJECT

 public:
  static AppLinkService& instance();

  // Subscribes to incoming links; later calls do nothing.
  void initialize();
  bool isInitialized() const { return m_initialized; }

 private:
  AppLinkService() = default;
  bool m_initialized = false;
};

}  // namespace orvel
