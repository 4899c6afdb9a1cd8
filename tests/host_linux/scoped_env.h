#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvel::testing {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QString& value) : m_name(name) {
    if (qEnvironmentVariableIsSet(name)) m_old = qgetenv(name);
    qputenv(name, value.toUtf8());
  }
  ~ScopedEnv() {
    if (m_old)
      qputenv(m_name, *m_old);
    else
      qunsetenv(m_name);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* m_name;
  std::optional<QByteArray> m_old;
};

}  // namespace orvel::testing
