#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace orvel {

// The screen laid over the home page while a failure is shown: the failure
// message and a retry button that shows a busy state while the retry runs.
class HomeConnectionIssue : public QWidget {
  Q_OBJECT

 public:
  struct State {
    QString errorMessage;
    bool retrying = false;
  };

  HomeConnectionIssue(std::function<void()> onRetry, QWidget* parent = nullptr);
  void setState(const State& state);

 private:
  QLabel* m_message;
  QPushButton* m_retry;
  std::function<void()> m_onRetry;
};

}  // namespace orvel
