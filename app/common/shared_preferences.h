#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <qcoro/qcorotask.h>

namespace orvel {

// The core's small values kept across runs ("web_build_number", the user's
// tags and login state, the legacy "device_id"), each stored with its kind:
// 64-bit integer, real number, boolean, text or list of texts.
//
// The values live in one JSON file in the application-support folder. Every
// change rewrites the file atomically (write to a temporary file, then
// rename), so a crash mid-write leaves the previous file whole. A file that
// cannot be read or parsed counts as empty; the next change replaces it.
//
// One process-wide instance (instance()); tests make their own on a folder of
// their choice. Thread: UI thread. Failures reach the caller: a read of a
// value stored with another kind throws, a failed write returns false.
class SharedPreferencesService {
 public:
  using Value = std::variant<qint64, double, bool, QString, QStringList>;

  static constexpr const char* kFileName = "shared_preferences.json";

  // `folder` empty: the application-support folder (AppDataLocation), looked
  // up by init().
  explicit SharedPreferencesService(QString folder = {});

  static SharedPreferencesService& instance();

  // Loads the stored values once; later calls return at once.
  QCoro::Task<> init();
  bool isInitialized() const { return m_values.has_value(); }

  // The value stored under `key` as T (qint64, double, bool, QString or
  // QStringList); absent when the key is missing or init() has not
  // completed. Any other T throws std::invalid_argument("Unsupported value
  // type"); a value stored with another kind throws std::runtime_error.
  template <typename T> std::optional<T> getValue(const QString& key) const {
    if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, double> || std::is_same_v<T, bool> ||
                  std::is_same_v<T, QString> || std::is_same_v<T, QStringList>) {
      const Value* stored = find(key);
      if (!stored) return std::nullopt;
      if (const T* typed = std::get_if<T>(stored)) return *typed;
      throwKindMismatch(key);
    } else {
      throw std::invalid_argument("Unsupported value type");
    }
  }

  // Awaits init(), stores the value and reports whether it was written.
  QCoro::Task<bool> setValue(const QString& key, Value value);
  // Awaits init(), removes the key and reports whether the change was written.
  QCoro::Task<bool> removeValue(const QString& key);

  // The file the values are kept in (empty before init() when the folder is
  // the default one).
  QString filePath() const;

 private:
  const Value* find(const QString& key) const;
  [[noreturn]] static void throwKindMismatch(const QString& key);
  bool write(const QHash<QString, Value>& values) const;

  QString m_folder;
  std::optional<QHash<QString, Value>> m_values;
};

}  // namespace orvel
