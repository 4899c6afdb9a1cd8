/*
 * Keeps typed preference values in memory and mirrors them to one JSON file. init() reads the file
 * once, decoding each entry with decode() and dropping any that do not fit. setValue() and
 * removeValue() change a copy of the map, write the whole copy through write() and encode(), and
 * adopt it only when the write succeeds, so memory never holds a change the file lacks. Reads
 * through find() see nothing until init() has completed.
 */
#include "common/shared_preferences.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvel {
namespace {

// On disk: {"<key>": {"kind": "<kind>", "value": <value>}, ...}. Integers
// are written as decimal text, since JSON numbers lose 64-bit precision.
constexpr auto kKind = "kind";
constexpr auto kValue = "value";

// Tags each value with its kind so that decode() can rebuild the same variant alternative; the
// last branch takes QStringList, the only alternative left.
QJsonObject encode(const SharedPreferencesService::Value& value) {
  QJsonObject entry;
  std::visit(
      [&entry](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, qint64>) {
          entry[kKind] = QStringLiteral("int");
          // Text keeps every digit: 9007199254740993 (2^53 + 1) would come back as
          // 9007199254740992 through a JSON number.
          entry[kValue] = QString::number(v);
        } else if constexpr (std::is_same_v<T, double>) {
          entry[kKind] = QStringLiteral("double");
          entry[kValue] = v;
        } else if constexpr (std::is_same_v<T, bool>) {
          entry[kKind] = QStringLiteral("bool");
          entry[kValue] = v;
        } else if constexpr (std::is_same_v<T, QString>) {
          entry[kKind] = QStringLiteral("string");
          entry[kValue] = v;
        } else {
          entry[kKind] = QStringLiteral("stringList");
          entry[kValue] = QJsonArray::fromStringList(v);
        }
      },
      value);
  return entry;
}

// An entry of another shape than encode() writes is skipped.
std::optional<SharedPreferencesService::Value> decode(const QJsonValue& json) {
  const QJsonObject entry = json.toObject();
  const QString kind = entry.value(kKind).toString();
  const QJsonValue value = entry.value(kValue);
  // An int whose text does not parse falls through to the shared nullopt at the end, so the entry
  // is skipped.
  if (kind == QLatin1String("int") && value.isString()) {
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    if (ok) return number;
  } else if (kind == QLatin1String("double") && value.isDouble()) {
    return value.toDouble();
  } else if (kind == QLatin1String("bool") && value.isBool()) {
    return value.toBool();
  } else if (kind == QLatin1String("string") && value.isString()) {
    return value.toString();
  } else if (kind == QLatin1String("stringList") && value.isArray()) {
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
      // One non-text item drops the whole list entry, not just that item.
      if (!item.isString()) return std::nullopt;
      list << item.toString();
    }
    return list;
  }
  return std::nullopt;
}

}  // namespace

SharedPreferencesService::SharedPreferencesService(QString folder) : m_folder(std::move(folder)) {}

SharedPreferencesService& SharedPreferencesService::instance() {
  static SharedPreferencesService service;
  return service;
}

QString SharedPreferencesService::filePath() const {
  if (m_folder.isEmpty()) return {};
  return QDir(m_folder).filePath(QLatin1String(kFileName));
}

QCoro::Task<> SharedPreferencesService::init() {
  // m_values is set only at the end, so a missing or unreadable file still marks the service
  // initialized, with an empty map.
  if (m_values) co_return;
  // The default folder is resolved here, not in the constructor, so filePath() stays empty until
  // the first init().
  if (m_folder.isEmpty()) m_folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QHash<QString, Value> values;
  QFile file(filePath());
  if (file.open(QIODevice::ReadOnly)) {
    // A damaged file reads as empty.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // A root that is not an object, such as an array or the null document a parse error gives,
    // yields an empty object, so no entries load.
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
      if (auto value = decode(it.value())) values.insert(it.key(), std::move(*value));
    }
  }
  m_values = std::move(values);
}

QCoro::Task<bool> SharedPreferencesService::setValue(const QString& key, Value value) {
  co_await init();
  // Works on a copy: if write() fails, m_values keeps the last values that reached the file.
  auto next = *m_values;
  next.insert(key, std::move(value));
  if (!write(next)) co_return false;
  m_values = std::move(next);
  co_return true;
}

QCoro::Task<bool> SharedPreferencesService::removeValue(const QString& key) {
  co_await init();
  // Removing an absent key succeeds without touching the file.
  if (!m_values->contains(key)) co_return true;
  auto next = *m_values;
  next.remove(key);
  if (!write(next)) co_return false;
  m_values = std::move(next);
  co_return true;
}

const SharedPreferencesService::Value* SharedPreferencesService::find(const QString& key) const {
  // Before init() completes every key looks absent, which getValue() turns into an empty optional.
  if (!m_values) return nullptr;
  auto it = m_values->constFind(key);
  return it == m_values->constEnd() ? nullptr : &it.value();
}

void SharedPreferencesService::throwKindMismatch(const QString& key) {
  throw std::runtime_error("The preference \"" + key.toStdString() +
                           "\" is stored with another kind of value.");
}

bool SharedPreferencesService::write(const QHash<QString, Value>& values) const {
  if (!QDir().mkpath(m_folder)) return false;
  QJsonObject root;
  for (auto it = values.begin(); it != values.end(); ++it) root.insert(it.key(), encode(it.value()));
  // QSaveFile writes to a temporary file and only commit() replaces the target, so a short write
  // followed by cancelWriting() leaves the old file as it was.
  QSaveFile file(filePath());
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace orvel
