#pragma once

// Fakes of the platform services behind the launch data.

#include <QMap>
#include <QString>

#include <memory>
#include <utility>
#include <vector>
#include <optional>
#include <stdexcept>

#include "completer.h"
#include "platform/device_information.h"
#include "platform/secure_storage.h"

namespace orvel::testing {

enum class Behaviour { Works, Fails, Hangs };

// Calls in the Hangs mode wait until the fake is destroyed (then fail), so
// no task outlives the test.
class Hang {
 public:
  // Every waiting call has its own completer: a completer resumes one waiter.
  ~Hang() {
    for (auto& completer : m_waiting) {
      completer->fail(std::make_exception_ptr(std::runtime_error("released")));
    }
  }
  // Lets every call waiting now go on as if it had worked.
  void release() {
    for (auto& completer : std::exchange(m_waiting, {})) completer->complete();
  }
  QCoro::Task<> wait() {
    auto completer = std::make_shared<Completer>();
    m_waiting.push_back(completer);
    co_await completer->wait();
  }

 private:
  std::vector<std::shared_ptr<Completer>> m_waiting;
};

class FakeSecureStorage : public platform::SecureStorage {
 public:
  QMap<QString, QString> values;
  Behaviour readBehaviour = Behaviour::Works;
  Behaviour writeBehaviour = Behaviour::Works;
  int writes = 0;

  QCoro::Task<std::optional<QString>> read(QString key) override {
    co_await enter(readBehaviour);
    if (!values.contains(key)) co_return std::nullopt;
    co_return values.value(key);
  }
  QCoro::Task<> write(QString key, QString value) override {
    ++writes;
    co_await enter(writeBehaviour);
    values.insert(key, value);
  }
  QCoro::Task<> remove(QString key) override {
    co_await enter(writeBehaviour);
    values.remove(key);
  }
  // Hanging calls go on as if they had worked.
  void release() { m_hang.release(); }

 private:
  QCoro::Task<> enter(Behaviour behaviour) {
    if (behaviour == Behaviour::Fails) throw std::runtime_error("The secret service refused.");
    if (behaviour == Behaviour::Hangs) co_await m_hang.wait();
  }
  Hang m_hang;
};

class FakeDeviceInformation : public platform::DeviceInformation {
 public:
  std::optional<QString> machineId;
  QString name;
  Behaviour behaviour = Behaviour::Works;

  QCoro::Task<std::optional<QString>> machineIdentifier() override {
    co_await enter();
    co_return machineId;
  }
  QCoro::Task<QString> computerName() override {
    co_await enter();
    co_return name;
  }

 private:
  QCoro::Task<> enter() {
    if (behaviour == Behaviour::Fails) throw std::runtime_error("No device information.");
    if (behaviour == Behaviour::Hangs) co_await m_hang.wait();
  }
  Hang m_hang;
};

}  // namespace orvel::testing
