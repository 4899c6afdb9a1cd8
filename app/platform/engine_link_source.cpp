#include "platform/app_links.h"

namespace orvel::platform {
namespace {

// The host's C link source behind the core's AppLinkSource.
class EngineLinkSource : public AppLinkSource {
 public:
  // The host removes the listener when the engine shuts down, and the
  // source may be gone by the time this goes: the destructor leaves it be.
  explicit EngineLinkSource(const OrvelLinkSource* source) : m_source(source) {}

  void setListener(Listener listener) override {
    m_listener = std::move(listener);
    if (m_listener) {
      m_source->set_listener(m_source->self, &EngineLinkSource::onLink, this);
    } else {
      m_source->set_listener(m_source->self, nullptr, nullptr);
    }
  }

 private:
  static void onLink(const char* link, size_t size, void* self) {
    auto* source = static_cast<EngineLinkSource*>(self);
    if (!source->m_listener) return;
    const Listener listener = source->m_listener;  // it may replace itself
    listener(QString::fromUtf8(link, static_cast<qsizetype>(size)));
  }

  const OrvelLinkSource* m_source;
  Listener m_listener;
};

}  // namespace

std::unique_ptr<AppLinkSource> engineLinkSource(OrvelEngineRef engine) {
  if (engine == nullptr) return nullptr;
  const auto* source = static_cast<const OrvelLinkSource*>(
      OrvelPluginRegistrarGetInstance(OrvelEngineGetPluginRegistrar(engine, kAppLinksPluginName)));
  if (source == nullptr || source->struct_size < sizeof(OrvelLinkSource) || source->set_listener == nullptr) {
    return nullptr;
  }
  return std::make_unique<EngineLinkSource>(source);
}

}  // namespace orvel::platform
