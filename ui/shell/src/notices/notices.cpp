#include "ui_shell/notices.hpp"

#include <QDesktopServices>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

#include "bridge/guarded.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/widgets.hpp"
#include "ui_core/window_context.hpp"
#include "ui_home/home_page.hpp"

namespace ui_shell {

namespace {

using ui_abi::Op;

const QUrl kGuideView(QStringLiteral("qrc:/qt/qml/Quillon/Shell/PermissionGuideView.qml"));

PrivacyPaneOpener* g_opener = nullptr;
bool g_guide_opened = false;

}  // namespace

QString privacy_pane_address(PrivacyPane pane) {
  const char* key = pane == PrivacyPane::ScreenCapture  ? "Privacy_ScreenCapture"
                    : pane == PrivacyPane::Accessibility ? "Privacy_Accessibility"
                                                         : "Privacy_ListenEvent";
  return QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") + QLatin1String(key);
}

void QtPrivacyPaneOpener::open(PrivacyPane pane) {
  // Not waited for nor inspected: System Settings shows the pane or nothing happens.
  QDesktopServices::openUrl(QUrl(privacy_pane_address(pane)));
}

PrivacyPaneOpener& privacy_pane_opener() {
  static QtPrivacyPaneOpener qt;
  return g_opener ? *g_opener : qt;
}

void set_privacy_pane_opener(PrivacyPaneOpener* opener) { g_opener = opener; }

std::array<Perm, 3> perms(ui_core::WindowContext& w) {
  return {{
      {w.lt(QStringLiteral("屏幕录制"), QStringLiteral("Screen Recording")),
       w.lt(QStringLiteral("让对方看到本机屏幕"), QStringLiteral("Let others see this screen")),
       QStringLiteral("screen"), QColor(0xFF007AFF), PrivacyPane::ScreenCapture},
      {w.lt(QStringLiteral("辅助功能"), QStringLiteral("Accessibility")),
       w.lt(QStringLiteral("让对方控制鼠标和键盘"), QStringLiteral("Let others control mouse and keyboard")),
       QStringLiteral("hand"), QColor(0xFF34C759), PrivacyPane::Accessibility},
      {w.lt(QStringLiteral("输入监控"), QStringLiteral("Input Monitoring")),
       w.lt(QStringLiteral("远程控制时转发本机快捷键"), QStringLiteral("Forward shortcuts while controlling")),
       QStringLiteral("keyboard"), QColor(0xFFFF9500), PrivacyPane::ListenEvent},
  }};
}

bool check_perm(ui_core::WindowContext& w, std::size_t index, bool prompt) {
  auto* impl = w.ffi().impl();
  if (!impl) return false;
  switch (index) {
    case 0:
      return bridge::call_guarded(Op::mainIsCanScreenRecording, [&] { return impl->mainIsCanScreenRecording(prompt); });
    case 1:
      return bridge::call_guarded(Op::mainIsProcessTrusted, [&] { return impl->mainIsProcessTrusted(prompt); });
    default:
      return bridge::call_guarded(Op::mainIsCanInputMonitoring, [&] { return impl->mainIsCanInputMonitoring(prompt); });
  }
}

PermFlags check_perms(ui_core::WindowContext& w, bool prompt) {
  return {check_perm(w, 0, prompt), check_perm(w, 1, prompt), check_perm(w, 2, prompt)};
}

bool vqkPermissionsMissing(ui_core::WindowContext& w) {
  const PermFlags ok = check_perms(w);
  return !(ok[0] && ok[1] && ok[2]);
}

void open_perm(ui_core::WindowContext& w, std::size_t index) {
  if (index > 2) return;
  check_perm(w, index, true);
  privacy_pane_opener().open(perms(w)[index].pane);
}

PermissionList::PermissionList(ui_core::WindowContext& w, PermFlags ok) : w_(w), ok_(ok) {}

QVariantList PermissionList::rows() const {
  QVariantList out;
  const auto list = perms(w_);
  for (std::size_t i = 0; i < list.size(); ++i)
    out.push_back(QVariantMap{{QStringLiteral("title"), list[i].title},
                              {QStringLiteral("text"), list[i].text},
                              {QStringLiteral("icon"), list[i].icon},
                              {QStringLiteral("color"), list[i].color},
                              {QStringLiteral("ok"), ok_[i]}});
  return out;
}

int PermissionList::granted() const { return static_cast<int>(ok_[0]) + ok_[1] + ok_[2]; }

QString PermissionList::header() const {
  return w_.lt(QStringLiteral("完成授权，本机才能被远程控制"),
               QStringLiteral("Grant permissions so this Mac can be controlled"));
}

QString PermissionList::openLabel() const { return w_.lt(QStringLiteral("去开启"), QStringLiteral("Open")); }

void PermissionList::set_ok(const PermFlags& ok) {
  if (ok == ok_) return;
  ok_ = ok;
  emit changed();
}

void PermissionList::open(int index) {
  if (index < 0 || index > 2) return;
  open_perm(w_, static_cast<std::size_t>(index));
}

PermissionGuideCard::PermissionGuideCard(ui_core::WindowContext& w) : w_(w), list_(w, check_perms(w)) {
  poll_ = w_.timers().periodic(kPollMs, [this] { refresh(); });
  if (!g_guide_opened && missing()) {
    g_guide_opened = true;
    // After the frame that shows the card.
    first_frame_ = w_.timers().single_shot(0, [this] { vqkShowPermissionGuide(w_); });
  }
}

PermissionGuideCard::~PermissionGuideCard() = default;

bool PermissionGuideCard::missing() const {
  const PermFlags& ok = list_.ok();
  return !(ok[0] && ok[1] && ok[2]);
}

void PermissionGuideCard::refresh() {
  const PermFlags now = check_perms(w_);
  if (now == list_.ok()) return;
  if (now[0] && now[1] && now[2])
    w_.toasts().show(w_.lt(QStringLiteral("权限已全部开启"), QStringLiteral("All permissions granted")),
                     ui_core::ToastKind::Success);
  list_.set_ok(now);
  emit changed();
}

bool PermissionGuideCard::guideOpened() { return g_guide_opened; }
void PermissionGuideCard::resetGuideOpenedForTests() { g_guide_opened = false; }

PermissionGuideBody::PermissionGuideBody(ui_core::WindowContext& w, std::function<void()> on_done)
    : w_(w), list_(w, check_perms(w)), on_done_(std::move(on_done)) {
  poll_ = w_.timers().periodic(kPollMs, [this] { tick(); });
  later_ = std::make_unique<ui_core::DialogButtonModel>(w_.lt(QStringLiteral("稍后"), QStringLiteral("Later")), true,
                                                        [this] { later(); });
}

PermissionGuideBody::~PermissionGuideBody() = default;

QString PermissionGuideBody::title() const {
  return w_.lt(QStringLiteral("开启远程控制所需权限"), QStringLiteral("Enable permissions"));
}

QString PermissionGuideBody::note() const {
  return w_.lt(QStringLiteral("提示：屏幕录制开启后需要重新打开 Quillon 才能生效。"),
               QStringLiteral("Note: reopen Quillon after granting Screen Recording."));
}

QList<QObject*> PermissionGuideBody::buttons() const { return {later_.get()}; }

void PermissionGuideBody::tick() {
  const PermFlags now = check_perms(w_);
  if (now[0] && now[1] && now[2]) {
    poll_->cancel();
    if (on_done_) on_done_();
    return;
  }
  list_.set_ok(now);
}

void PermissionGuideBody::later() {
  poll_->cancel();
  if (dialog_) dialog_->close();
}

void vqkShowPermissionGuide(ui_core::WindowContext& w) {
  auto body = std::make_unique<PermissionGuideBody>(w, [&w] { w.dialogs().dismissByTag(kPermissionGuideTag); });
  PermissionGuideBody* b = body.get();
  ui_core::DialogRequest request;
  request.view = kGuideView;
  request.content = std::move(body);
  request.tag = kPermissionGuideTag;
  request.onCancel = [b] { b->later(); };
  request.made = [b](ui_core::Dialog& d) { b->attach(d); };
  w.dialogs().show(std::move(request));
}

NoticeKind notice_kind(const QString& title, const QString& text, const QString& button) {
  if (text.contains(QLatin1String("daemon"))) return NoticeKind::Daemon;
  if (text.contains(QLatin1String("install")) || button == QLatin1String("Install")) return NoticeKind::Install;
  if (title == QLatin1String("Status")) return NoticeKind::Status;
  return NoticeKind::Warning;
}

NoticeCard::NoticeCard(ui_core::WindowContext& w, Keys keys, std::function<void()> on_pressed,
                       std::function<void()> on_close)
    : w_(w), keys_(std::move(keys)), on_pressed_(std::move(on_pressed)), on_close_(std::move(on_close)) {}

QString NoticeCard::tr(const QString& key) const { return key.isEmpty() ? key : w_.translate(key); }
QString NoticeCard::title() const { return tr(keys_.title); }
QString NoticeCard::text() const { return tr(keys_.text); }
QString NoticeCard::button() const { return tr(keys_.button); }
QString NoticeCard::help() const { return hasHelp() ? tr(*keys_.help) : QString(); }

QString NoticeCard::icon() const {
  switch (kind()) {
    case NoticeKind::Daemon:
      return QStringLiteral("gear");
    case NoticeKind::Install:
      return QStringLiteral("download");
    case NoticeKind::Status:
      return QStringLiteral("upload");
    case NoticeKind::Warning:
      break;
  }
  return QStringLiteral("warning");
}

QColor NoticeCard::tint() const {
  switch (kind()) {
    case NoticeKind::Daemon:
    case NoticeKind::Install:
      return QColor(0xFF007AFF);
    case NoticeKind::Status:
      return QColor(0xFF34C759);
    case NoticeKind::Warning:
      break;
  }
  return QColor(0xFFFF9500);
}

void NoticeCard::press() {
  if (on_pressed_) on_pressed_();
}

void NoticeCard::openHelp() {
  if (hasHelp()) w_.services().urls.open(QUrl(*keys_.link));
}

void NoticeCard::close() {
  if (on_close_) on_close_();
}

NoticeCard::Keys notice_keys(const ui_home::HelpCard& card) {
  NoticeCard::Keys keys{card.title, card.content, card.button, std::nullopt, std::nullopt};
  if (!card.help.isEmpty() && !card.link.isEmpty()) {
    keys.help = card.help;
    keys.link = card.link;
  }
  return keys;
}

QObject* VqkHomeNoticesModel::home() const { return home_.data(); }

void VqkHomeNoticesModel::setHome(QObject* home) {
  auto* state = qobject_cast<ui_home::DesktopHomePageState*>(home);
  if (state == home_) return;
  QObject::disconnect(home_changed_);
  home_ = state;
  if (home_) home_changed_ = connect(home_.data(), &ui_home::DesktopHomePageState::changed, this, &VqkHomeNoticesModel::rebuild);
  emit homeChanged();
  rebuild();
}

void VqkHomeNoticesModel::componentComplete() {
  w_ = ui_core::WindowContext::of(qmlEngine(this));
  rebuild();
}

void VqkHomeNoticesModel::rebuild() {
  if (!w_ || !home_) return;
  const ui_home::HelpCard& card = home_->card();
  if (shown_ && *shown_ == card) return;
  shown_ = card;
  const QString kind = home_->cardKind();
  kind_ = kind == QLatin1String("card") || kind == QLatin1String("guide") ? kind : QString();
  if (kind_ == QLatin1String("card")) {
    QPointer<ui_home::DesktopHomePageState> home = home_;
    auto* made = new NoticeCard(
        *w_, notice_keys(card), [home] { if (home) home->cardButtonPressed(); },
        card.closeButton ? std::function<void()>([home] { if (home) home->cardClosed(); }) : std::function<void()>());
    made->setParent(this);
    if (notice_) notice_->deleteLater();
    notice_ = made;
  }
  // The guide polls while it is shown: made anew each time it shows, gone once it does not.
  if (kind_ == QLatin1String("guide") && !guide_) {
    guide_ = new PermissionGuideCard(*w_);
    guide_->setParent(this);
  } else if (kind_ != QLatin1String("guide") && guide_) {
    guide_->deleteLater();
    guide_ = nullptr;
  }
  emit changed();
}

}  // namespace ui_shell
