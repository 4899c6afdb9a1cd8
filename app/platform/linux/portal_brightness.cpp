// The light or dark setting from the desktop portal's "color-scheme"
// (org.freedesktop.appearance): 1 prefers dark, anything else is light.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "platform/system_brightness.h"

namespace orvel::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// Unwraps the nested variants the portal answers with.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

class PortalBrightness : public SystemBrightness {
  Q_OBJECT

 public:
  explicit PortalBrightness(QObject* parent) : SystemBrightness(parent) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // Short limit: a missing portal must not hold up the first frame.
    const QDBusMessage reply = bus.call(read, QDBus::Block, 500);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      m_dark = unwrap(reply.arguments().first()).toUInt() == 1;
    }
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  }

  bool isDark() const override { return m_dark; }

 private slots:
  void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
    if (ns != kNamespace || key != kKey) return;
    const bool dark = unwrap(value.variant()).toUInt() == 1;
    if (dark == m_dark) return;
    m_dark = dark;
    emit changed(dark);
  }

 private:
  bool m_dark = false;
};

}  // namespace

SystemBrightness* SystemBrightness::createDefault(QObject* parent) {
  return new PortalBrightness(parent);
}

}  // namespace orvel::platform

#include "portal_brightness.moc"
