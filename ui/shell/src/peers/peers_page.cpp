#include "ui_shell/peers_page.hpp"

#include "ui_core/window_context.hpp"

namespace ui_shell {

namespace {

PeerUiType g_look = PeerUiType::grid;

}  // namespace

VqkPeerVisual VqkPeerVisual::forPlatform(const QString& platform) {
  const QString p = platform.toLower();
  if (p.contains(QLatin1String("windows")))
    return {QStringLiteral("Windows"), QStringLiteral("assets/win.svg"), QStringLiteral("#E8F1FB"), QStringLiteral("#17283D")};
  if (p.contains(QLatin1String("mac")) || p == QLatin1String("osx"))
    return {QStringLiteral("Mac"), QStringLiteral("assets/mac.svg"), QStringLiteral("#ECEEF2"), QStringLiteral("#2A2D34")};
  if (p.contains(QLatin1String("linux")))
    return {QStringLiteral("Linux"), QStringLiteral("assets/linux.svg"), QStringLiteral("#ECEFEF"), QStringLiteral("#252F30")};
  if (p.contains(QLatin1String("android")))
    return {QStringLiteral("Android"), QStringLiteral("assets/android.svg"), QStringLiteral("#ECF1ED"), QStringLiteral("#26332A")};
  if (p.contains(QLatin1String("ios")) || p.contains(QLatin1String("ipad")))
    return {QStringLiteral("iOS"), QString(), QStringLiteral("#ECEEF2"), QStringLiteral("#2A2D34")};
  return {QStringLiteral("Desktop"), QString(), QStringLiteral("#EEF0F3"), QStringLiteral("#292D34")};
}

VqkPeersPage::VqkPeersPage(ui_core::WindowContext& w, bool favorites,
                           std::shared_ptr<ui_core::ObservableText> user_name)
    : w_(w), favorites_(favorites), user_name_(std::move(user_name)) {
  // Fixed at opening: signing in later adds the tab but leaves Recent chosen.
  account_ = !favorites_ && signed_in();
  if (account_) ++group_pulls_;
  connect(user_name_.get(), &ui_core::ObservableText::changed, this, &VqkPeersPage::changed);
}

QString VqkPeersPage::title() const {
  return favorites_ ? w_.lt(QStringLiteral("收藏设备"), QStringLiteral("Favorites"))
                    : w_.lt(QStringLiteral("全部设备"), QStringLiteral("All devices"));
}

QVariantList VqkPeersPage::tabs() const {
  QVariantList out;
  if (favorites_) return out;
  const bool account_shown = account_ && signed_in();
  auto tab = [&](const char* key, const char* zh, const char* en, bool lan, bool account) {
    out << QVariantMap{{"key", QString::fromLatin1(key)},
                       {"label", w_.lt(QString::fromUtf8(zh), QString::fromUtf8(en))},
                       {"selected", lan == lan_ && account == account_shown}};
  };
  if (signed_in()) tab("account", "我的设备", "My devices", false, true);
  tab("recent", "最近连接", "Recent", false, false);
  tab("lan", "局域网", "LAN", true, false);
  return out;
}

QString VqkPeersPage::body() const {
  if (favorites_) return QStringLiteral("favorites");
  if (account_ && signed_in()) return QStringLiteral("account");
  return lan_ ? QStringLiteral("lan") : QStringLiteral("recent");
}

void VqkPeersPage::selectTab(const QString& key) {
  if (favorites_) return;
  if (key == QLatin1String("account")) {
    if (!signed_in()) return;
    lan_ = false;
    account_ = true;
    ++group_pulls_;
  } else if (key == QLatin1String("lan")) {
    lan_ = true;
    account_ = false;
    ++discoveries_;
  } else if (key == QLatin1String("recent")) {
    lan_ = account_ = false;
  } else {
    return;
  }
  emit changed();
}

void VqkPeersPage::selectPeer(const QString& id) {
  if (id == selected_) return;
  selected_ = id;
  emit changed();
}

void VqkPeersPage::setListLook(bool list) {
  setLook(list ? PeerUiType::list : PeerUiType::grid);
  emit changed();
}

QVariantMap VqkPeersPage::visual(const QString& platform) const {
  const VqkPeerVisual v = VqkPeerVisual::forPlatform(platform);
  return {{"label", v.label}, {"asset", v.asset}, {"background", w_.theme().dark() ? v.dark : v.light}};
}

PeerUiType VqkPeersPage::look() { return g_look; }
void VqkPeersPage::setLook(PeerUiType t) { g_look = t; }

}  // namespace ui_shell
