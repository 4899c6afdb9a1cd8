#pragma once

#include <QWidget>

namespace orvel {

// The first page of MyApp: a centred progress indicator while the launch
// data is gathered.
class SplashPage : public QWidget {
  Q_OBJECT

 public:
  explicit SplashPage(QWidget* parent = nullptr);
};

}  // namespace orvel
