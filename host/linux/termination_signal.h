#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace orvel::host {

// Turns SIGTERM and SIGHUP (the session ending, a service manager stopping
// the program) into a Qt signal on the UI thread, so the host can close its
// window the ordinary way: placement saved, engine shut down, exit code 0.
// One instance per process.
class TerminationSignal : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignal(QObject* parent = nullptr);
  ~TerminationSignal() override;

 signals:
  void received();

 private:
  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace orvel::host
