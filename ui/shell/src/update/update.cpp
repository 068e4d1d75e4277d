#include "ui_shell/update.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/widgets.hpp"
#include "ui_core/window_context.hpp"
#include "ui_home/home_page.hpp"
#include "ui_home/update_progress.hpp"

namespace ui_shell {

namespace {

using ui_abi::Op;

constexpr std::string_view kUpdateLog = "ui_shell";
const QUrl kUpdateView(QStringLiteral("qrc:/qt/qml/Quillon/Shell/UpdateDialogView.qml"));

// The longest start of `s` whose UTF-8 form has at most `bytes` bytes, never half a
// character.
QString cut_update_utf8(const QString& s, qsizetype bytes) {
  QByteArray u = s.toUtf8();
  if (u.size() <= bytes) return s;
  qsizetype n = bytes;
  while (n > 0 && (static_cast<unsigned char>(u[n]) & 0xC0) == 0x80) --n;
  return QString::fromUtf8(u.left(n));
}

QString cut_update_chars(const QString& s, qsizetype n) {
  if (s.size() <= n) return s;
  // Not between the halves of a surrogate pair.
  if (n > 0 && s[n - 1].isHighSurrogate()) --n;
  return s.left(n);
}

QString update_text_of(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.isDouble()) return QString::number(v.toDouble(), 'g', 17);
  return {};
}

}  // namespace

UpdateAnswer parse_update_answer(const QString& text) {
  UpdateAnswer a;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isObject()) {
    a.failed = true;
    return a;
  }
  const QJsonObject o = doc.object();
  if (o.contains(QLatin1String("error")) && !o.value(QLatin1String("error")).isNull()) {
    a.failed = true;
    return a;
  }
  a.available = o.value(QLatin1String("available")).isBool() && o.value(QLatin1String("available")).toBool();
  a.force = o.value(QLatin1String("force")).isBool() && o.value(QLatin1String("force")).toBool();
  a.version = cut_update_chars(update_text_of(o.value(QLatin1String("version"))), UpdateAnswer::kMaxVersion);
  a.notes = cut_update_utf8(o.value(QLatin1String("notes")).toString(), UpdateAnswer::kMaxNotesBytes);
  const QString url = o.value(QLatin1String("url")).toString();
  if (ui_home::checked_update_version(url)) a.url = url;
  else if (!url.isEmpty()) JVQ_WARN(kUpdateLog, "update address refused: not of the pinned form");
  return a;
}

QList<QObject*> UpdateDialogModel::buttons() const {
  QList<QObject*> out;
  for (const auto& b : buttons_) out.push_back(b.get());
  return out;
}

VqkUpdate& VqkUpdate::instance() {
  static VqkUpdate* update = new VqkUpdate();
  return *update;
}

void VqkUpdate::resetForTests() {
  VqkUpdate& u = instance();
  u.w_ = nullptr;
  u.available_ = u.checking_ = false;
  u.dismissed_.clear();
  u.info_ = {};
  u.timer_.reset();
  emit u.changed();
}

QString VqkUpdate::lt(const char* zh, const char* en) const {
  return w_ ? w_->lt(QString::fromUtf8(zh), QString::fromUtf8(en)) : QString::fromUtf8(en);
}

void VqkUpdate::start(ui_core::WindowContext& w) {
  w_ = &w;
  if (auto* impl = w.ffi().impl())
    dismissed_ = bridge::call_guarded(Op::mainGetLocalOption, [&] { return impl->mainGetLocalOption(kDismissedOption); });
  emit changed();
  check(false);
  if (!timer_) timer_ = w.timers().periodic(kCheckMs, [this] { check(false); });
}

void VqkUpdate::check(bool manual) {
  if (checking_ || !w_) return;
  auto* impl = w_->ffi().impl();
  if (!impl) return;
  QFuture<QString> answer = bridge::call_guarded(Op::mainGetCommon, [&] { return impl->mainGetCommon(kCheckKey); });
  if (!answer.isValid()) return;
  checking_ = true;
  emit changed();
  bridge::when_done(
      answer, this,
      [this, manual](const QString& text) {
        checking_ = false;
        emit changed();
        apply(parse_update_answer(text), manual);
      },
      [this](const std::exception& e) {
        // A failed call changes nothing else and shows nothing.
        JVQ_DEBUG(kUpdateLog, "update check not answered: {}", e.what());
        checking_ = false;
        emit changed();
      });
}

void VqkUpdate::apply(const UpdateAnswer& answer, bool manual) {
  if (answer.failed) {
    if (manual && w_)
      w_->toasts().show(lt("检查更新失败，请稍后再试", "Update check failed"), ui_core::ToastKind::Error);
    return;
  }
  available_ = answer.available;
  info_ = available_ ? answer : UpdateAnswer{};
  emit changed();
  if (answer.force) {
    showDialog(true);
  } else if (manual && available_) {
    showDialog(false);
  } else if (manual && w_) {
    w_->toasts().show(w_->lt(QStringLiteral("已是最新版本 ") + kAppVersionText,
                             QStringLiteral("You are up to date (") + kAppVersionText + QStringLiteral(")")),
                      ui_core::ToastKind::Success);
  }
}

void VqkUpdate::showDialog(bool force) {
  if (!w_) return;
  const QString v = info_.version;
  const QString title = force ? lt("当前版本已停止使用，请升级到 ", "This version is no longer supported, please update to ") + v
                              : lt("发现新版本 ", "New version ") + v;
  const QString notes = info_.notes.isEmpty()
                            ? lt("当前版本 ", "Current ") + kAppVersionText + lt("，建议更新。", ".")
                            : info_.notes;
  const QString url = info_.url;
  std::vector<std::unique_ptr<QObject>> buttons;
  if (!force)
    buttons.push_back(std::make_unique<ui_core::DialogButtonModel>(lt("稍后", "Later"), true, [this, v] { later(v); }));
  buttons.push_back(std::make_unique<ui_core::DialogButtonModel>(lt("下载更新", "Download"), false, [this, url, force] {
    if (w_) w_->dialogs().dismissByTag(kDialogTag);
    download(url, force);
  }));
  ui_core::DialogRequest request;
  request.view = kUpdateView;
  request.content = std::make_unique<UpdateDialogModel>(title, notes, std::move(buttons));
  request.tag = kDialogTag;
  request.clickMaskDismiss = !force;
  if (!force) request.onCancel = [this] {
      if (w_) w_->dialogs().dismissByTag(kDialogTag);
    };
  // A forced dialog shown again replaces the one still open.
  w_->dialogs().dismissByTag(kDialogTag);
  w_->dialogs().show(std::move(request));
}

void VqkUpdate::later(const QString& version) {
  dismissed_ = version;
  emit changed();
  if (w_) {
    if (auto* impl = w_->ffi().impl())
      bridge::call_guarded(Op::mainSetLocalOption, [&] { return impl->mainSetLocalOption(kDismissedOption, version); });
    w_->dialogs().dismissByTag(kDialogTag);
  }
}

void VqkUpdate::download(const QString& url, bool force) {
  if (url.isEmpty() || !w_) return;
  ui_core::WindowContext& w = *w_;
  // The home page's flow: the package looked up, the download dialog with its progress.
  ui_home::handleUpdate(w, url);
  if (!force) return;
  ui_core::Dialog* d = w.dialogs().find(ui_home::UpdateProgress::kDownloadTag);
  if (!d || !d->content()) return;
  // Cancelled (the dialog gone and nothing else shown): the forced dialog again.
  QPointer<ui_core::WindowContext> guard(&w);
  connect(d->content(), &QObject::destroyed, this, [this, guard] {
    if (!guard) return;
    again_ = guard->timers().single_shot(0, [this, guard] {
      if (guard && guard->dialogs().tags().isEmpty()) showDialog(true);
    });
  });
}

QString VqkUpdate::badgeText() const {
  return available_ ? lt("有新版本 ", "Update ") + info_.version : QStringLiteral("Quillon v") + kAppVersionText;
}

QString VqkUpdate::badgeTip() const {
  return available_ ? lt("点击更新", "Click to update") : lt("检查更新", "Check for updates");
}

QString VqkUpdate::rowText() const {
  if (available_) return lt("有新版本 ", "Version ") + info_.version + lt(" 可用", " available");
  return lt("当前版本 ", "Version ") + kAppVersionText;
}

QString VqkUpdate::rowButton() const {
  return available_ ? lt("下载更新", "Download") : lt("检查更新", "Check for updates");
}

}  // namespace ui_shell
