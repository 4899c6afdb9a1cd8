// Linked into the end-to-end client's core only, never into the product:
// lets a test shorten chosen timers of the core's clock, so that the
// 120-second start-up limit can be met without waiting 120 seconds.
// ORVEL_E2E_TIMER_LIMITS lists "delay=shortened" pairs in milliseconds,
// separated by commas ("120000=3000"); a timer started with one of those
// delays runs for the shortened one. Every other timer, and the time itself,
// are the system clock's. Unset: the core keeps the system clock.
#include <QCoreApplication>
#include <QHash>
#include <QString>

#include "common/clock.h"

namespace {

class ShortenedClock : public orvel::Clock {
 public:
  explicit ShortenedClock(QHash<qint64, qint64> shortened) : m_shortened(std::move(shortened)) {}

  std::chrono::milliseconds now() const override { return m_system.now(); }
  std::unique_ptr<orvel::TimerHandle> start(std::chrono::milliseconds delay,
                                            std::function<void()> callback,
                                            bool repeating) override {
    const auto shortened =
        std::chrono::milliseconds(m_shortened.value(delay.count(), delay.count()));
    return m_system.start(shortened, std::move(callback), repeating);
  }

 private:
  orvel::SystemClock m_system;
  QHash<qint64, qint64> m_shortened;
};

void shortenTestTimers() {
  const QString pairs = qEnvironmentVariable("ORVEL_E2E_TIMER_LIMITS");
  if (pairs.isEmpty()) return;
  QHash<qint64, qint64> shortened;
  for (const QString& pair : pairs.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QStringList parts = pair.split(QLatin1Char('='));
    bool delayOk = false;
    bool shortOk = false;
    const qint64 delay = parts.value(0).trimmed().toLongLong(&delayOk);
    const qint64 shorter = parts.value(1).trimmed().toLongLong(&shortOk);
    if (parts.size() != 2 || !delayOk || !shortOk || shorter < 0) {
      qFatal("ORVEL_E2E_TIMER_LIMITS: \"%s\" is not delay=shortened in milliseconds",
             qPrintable(pair));
    }
    shortened.insert(delay, shorter);
  }
  // Kept for the life of the process: timers and the core hold on to it.
  static auto* clock = new ShortenedClock(std::move(shortened));
  orvel::Clock::setInstance(clock);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(shortenTestTimers)
