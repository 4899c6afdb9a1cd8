// Linked into the end-to-end client's core only, never into the product:
// trusts the certificate authority that a test made for its demo https hosts
// on "localhost" (media host, token endpoint)
// (the PEM file named by ORVEL_E2E_MEDIA_CA), in addition to the system's.
#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

void trustTestMediaAuthority() {
  const QString file = qEnvironmentVariable("ORVEL_E2E_MEDIA_CA");
  if (file.isEmpty()) return;
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  QList<QSslCertificate> authorities = configuration.caCertificates();
  authorities += QSslCertificate::fromPath(file, QSsl::Pem);
  configuration.setCaCertificates(authorities);
  QSslConfiguration::setDefaultConfiguration(configuration);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(trustTestMediaAuthority)
