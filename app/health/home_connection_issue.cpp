#include "health/home_connection_issue.h"

#include <QVBoxLayout>

namespace orvel {
namespace {

// "VPN is on"
const char* const kVpnTitle = "VPN روشن است";
const char* const kVpnDescription = "ممکن است به دلیل استفاده از VPN، سرعت کاهش یابد یا بعضی بخشها درست کار نکنند. برای تجربه بهتر میتوانید آن را خاموش کنید، یا در صورت تمایل همینطور ادامه دهید.";
// "Continue"
const char* const kVpnButton = "ادامه";
// "This device cannot run Orvel"
const char* const kGraphicsTitle = "این دستگاه از اجرای اورل پشتیبانی نمیکند";
const char* const kGraphicsDescription = "محیط گرافیکی موردنیاز WebView2 در این دستگاه یا محیط فعلی ویندوز قابل ایجاد نیست؛ بنابراین امکان استفاده از اورل وجود ندارد. لطفاً ویندوز و درایور کارت گرافیک را بهروزرسانی کنید یا از دستگاه دیگری استفاده کنید.";
// "The page did not load"
const char* const kLoadFailedTitle = "صفحه بارگذاری نشد";
const char* const kLoadFailedDescription = "در ارتباط با سرور مشکلی پیش آمده است. اتصال اینترنت یا VPN خود را بررسی کنید و دوباره تلاش کنید.";
// "Try again"
const char* const kRetryButton = "تلاش دوباره";

}  // namespace

HomeConnectionIssue::HomeConnectionIssue(std::function<void()> onContinueWithVpn, std::function<void()> onRetry,
                                         QWidget* parent)
    : QWidget(parent), m_onContinueWithVpn(std::move(onContinueWithVpn)), m_onRetry(std::move(onRetry)) {
  setObjectName(QStringLiteral("HomeConnectionIssue"));
  setLayoutDirection(Qt::RightToLeft);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

HomeConnectionIssue::Screen HomeConnectionIssue::screenFor(const State& state) {
  if (!state.errorMessage) {
    return state.vpnActive && !state.continuedWithVpn ? Screen::VpnNotice : Screen::None;
  }
  return state.graphicsUnsupported ? Screen::GraphicsUnsupported : Screen::LoadFailed;
}

WebViewErrorPage::Inputs HomeConnectionIssue::buildIssuePage(Screen screen, const State& state) const {
  WebViewErrorPage::Inputs inputs;
  switch (screen) {
    case Screen::VpnNotice:
      inputs.title = QString::fromUtf8(kVpnTitle);
      inputs.description = QString::fromUtf8(kVpnDescription);
      inputs.showButton = true;
      inputs.buttonLabel = QString::fromUtf8(kVpnButton);
      inputs.buttonAction = m_onContinueWithVpn;
      inputs.pictogram = Pictogram::Kind::VpnKeyOff;
      break;
    case Screen::GraphicsUnsupported:
      inputs.title = QString::fromUtf8(kGraphicsTitle);
      inputs.description = QString::fromUtf8(kGraphicsDescription);
      inputs.pictogram = Pictogram::Kind::DesktopAccessDisabled;
      break;
    case Screen::LoadFailed:
      inputs.title = QString::fromUtf8(kLoadFailedTitle);
      inputs.description = QString::fromUtf8(kLoadFailedDescription);
      inputs.details = state.errorMessage.value_or(QString());
      inputs.showDetails = true;
      inputs.showButton = true;
      inputs.buttonLabel = QString::fromUtf8(kRetryButton);
      inputs.buttonAction = m_onRetry;
      inputs.busy = state.retrying;
      inputs.pictogram = Pictogram::Kind::CloudOff;
      break;
    case Screen::None:
      break;
  }
  return inputs;
}

void HomeConnectionIssue::setState(const State& state) {
  const Screen screen = screenFor(state);
  if (screen != m_screen) {
    delete m_page;
    m_page = nullptr;
    m_screen = screen;
    if (screen != Screen::None) {
      m_page = new WebViewErrorPage(buildIssuePage(screen, state), this);
      layout()->addWidget(m_page);
      // Shown now, not on the next turn of the loop: it takes the focus
      // from the screen it replaces before anything else can.
      m_page->show();
    }
  } else if (m_page) {
    m_page->setInputs(buildIssuePage(screen, state));
  }
  setVisible(screen != Screen::None);
}

}  // namespace orvel
