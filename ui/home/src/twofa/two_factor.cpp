#include "ui_home/two_factor.hpp"

#include <QBuffer>
#include <QPainter>
#include <QRegularExpression>

#include <qrencode.h>
#include <nlohmann/json.hpp>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "dialog_helpers.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_home {

using ui_core::DialogButtonModel;
using ui_core::WindowContext;
using Op = ui_abi::Op;

namespace {

constexpr int kQrSide = 160, kQrMargin = 10;

const QUrl kConfirmView(QStringLiteral("qrc:/qt/qml/Quillon/Home/CommonConfirmView.qml"));
const QUrl kSetupView(QStringLiteral("qrc:/qt/qml/Quillon/Home/TwoFaSetupView.qml"));
const QUrl kBotView(QStringLiteral("qrc:/qt/qml/Quillon/Home/BotDialogView.qml"));
const QUrl kDevicesView(QStringLiteral("qrc:/qt/qml/Quillon/Home/TrustedDevicesView.qml"));

// A step of the core that the dialogs wait for; its failure is logged (the reason only)
// and ends the chain.
template <class R, class Next>
void then(QFuture<R> f, QObject* guard, const char* op, Next next,
          std::function<void()> failed = {}) {
  bridge::when_done(std::move(f), guard, std::move(next),
                    [op, failed = std::move(failed)](const std::exception& e) {
                      JVQ_WARN(kLogTarget, "[2fa] {} failed: {}", op, e.what());
                      if (failed) failed();
                    });
}

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

// A future and the function that completes it (any number of calls; the first counts).
std::pair<QFuture<void>, std::function<void()>> pending() {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  return {promise->future(), [promise] { promise->finish(); }};
}

}  // namespace

QImage qr_image(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  QRcode* code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L);
  if (!code) return {};
  QImage image(kQrSide, kQrSide, QImage::Format_RGB32);
  image.fill(Qt::white);
  const int modules = code->width, inner = kQrSide - 2 * kQrMargin;
  // Each pixel of the inner square shows the module it falls on, so the modules stay
  // square and the code fills the square whatever its version.
  for (int y = 0; y < inner; ++y) {
    const int my = y * modules / inner;
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y + kQrMargin));
    for (int x = 0; x < inner; ++x) {
      const int mx = x * modules / inner;
      if (code->data[my * modules + mx] & 1) line[x + kQrMargin] = qRgb(0, 0, 0);
    }
  }
  QRcode_free(code);
  return image;
}

QString provisioning_secret(const QString& provisioning) {
  static const QRegularExpression kSecret(QStringLiteral("secret=([^&]+)"));
  const QRegularExpressionMatch m = kSecret.match(provisioning);
  return m.hasMatch() ? m.captured(1) : QString();
}

QString removal_json(const QList<QByteArray>& hwids) {
  nlohmann::json list = nlohmann::json::array();
  for (const QByteArray& hwid : hwids) {
    nlohmann::json bytes = nlohmann::json::array();
    for (char b : hwid) bytes.push_back(static_cast<unsigned char>(b));
    list.push_back(std::move(bytes));
  }
  return QString::fromStdString(list.dump());
}

CommonConfirmModel::CommonConfirmModel(WindowContext& w, QString q, std::function<void()> confirm)
    : question(std::move(q)), link_{&w, nullptr}, confirm_(std::move(confirm)) {
  cancel_ = button(w, "Cancel", true, [this] { cancel(); });
  ok_ = button(w, "OK", false, [this] { submit(); });
}

void CommonConfirmModel::submit() {
  if (std::exchange(done_, true)) return;
  // The callback may outlive the model: the dialog owns it and goes on closing.
  auto confirm = std::move(confirm_);
  link_.close();
  if (confirm) confirm();
}

void CommonConfirmModel::cancel() {
  if (std::exchange(done_, true)) return;
  link_.close();
}

void CommonConfirmDialog(WindowContext& w, ui_core::OverlayDialogManager& dialogs,
                         const QString& question, std::function<void()> confirm) {
  show(dialogs, std::make_unique<CommonConfirmModel>(w, question, std::move(confirm)), kConfirmView,
       &CommonConfirmModel::submit);
}

TwoFaSetupModel::TwoFaSetupModel(WindowContext& w, const QString& provisioning,
                                 std::function<void()> update)
    : link_{&w, nullptr}, update_(std::move(update)) {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  title = tr(QStringLiteral("enable-2fa-title"));
  desc = tr(QStringLiteral("enable-2fa-desc"));
  wrong_ = tr(QStringLiteral("wrong-2fa-code"));
  secret = provisioning_secret(provisioning);
  qr = qr_image(provisioning);
  if (!qr.isNull()) {
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    qr.save(&out, "PNG");
    qr_source =
        QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
  } else {
    JVQ_WARN(kLogTarget, "[2fa] the provisioning text does not fit a QR code");
  }
  code_ = std::make_unique<ui_core::CodeFieldModel>(ui_core::CodeFieldModel::TwoFa, tr);
  code_->title = tr(QStringLiteral("Verification code"));
  cancel_ = button(w, "Cancel", true, [this] { cancel(); });
  ok_ = button(w, "OK", false, [this] { check(); });
  ok_->set_enabled(false);
  // Any change of the code clears a "wrong code" shown for the one before.
  code_->on_changed = [this] {
    if (!code_->caller_error) return;
    code_->caller_error.reset();
    link_.redraw();
  };
  code_->ready_callback = [this] { check(); };
  connect(code_.get(), &ui_core::CodeFieldModel::changed, this,
          [this] { ok_->set_enabled(code_->ready()); });
}

void TwoFaSetupModel::check() {
  WindowContext* w = link_.win;
  // One code at a time: the field's own check and OK may come for the same code.
  if (done_ || checking_ || !w || !w->ffi().impl()) return;
  checking_ = true;
  then(
      w->ffi().impl()->mainVerify2Fa(code_->text().trimmed()), this, "mainVerify2Fa",
      [this](bool right) {
        checking_ = false;
        if (done_) return;
        if (right) {
          done_ = true;
          auto update = update_;
          link_.close();
          if (update) update();
          return;
        }
        code_->caller_error = wrong_;
        emit code_->changed();
        link_.redraw();
      },
      [this] { checking_ = false; });
}

void TwoFaSetupModel::cancel() {
  if (std::exchange(done_, true)) return;
  link_.close();
}

QFuture<void> change2fa(WindowContext& w, std::function<void()> update) {
  auto* impl = w.ffi().impl();
  if (!impl) return ready();
  auto [result, finish] = pending();
  const bool on =
      bridge::call_guarded(Op::mainHasValid2FaSync, [&] { return impl->mainHasValid2FaSync(); });
  QPointer<WindowContext> win(&w);
  if (on) {
    then(
        impl->mainSetOption(ui_core::option_key(ui_core::keys::kTwoFactorSecret), QString()), &w, "mainSetOption",
        [win, update, finish] {
          if (!win) return finish();
          then(
              win->ffi().impl()->mainClearTrustedDevices(), win, "mainClearTrustedDevices",
              [update, finish] {
                if (update) update();
                finish();
              },
              finish);
        },
        finish);
    return result;
  }
  then(
      impl->mainGenerate2Fa(), &w, "mainGenerate2Fa",
      [win, update, finish](const QString& provisioning) {
        if (win)
          show(win->dialogs(), std::make_unique<TwoFaSetupModel>(*win, provisioning, update),
               kSetupView, static_cast<void (TwoFaSetupModel::*)()>(nullptr));
        finish();
      },
      finish);
  return result;
}

BotDialogModel::BotDialogModel(WindowContext& w, std::function<void()> update)
    : link_{&w, nullptr}, update_(std::move(update)) {
  title = w.translate(QStringLiteral("Telegram bot"));
  desc = w.translate(QStringLiteral("enable-bot-desc"));
  hint = w.translate(QStringLiteral("Token"));
  cancel_ = button(w, "Cancel", true, [this] { cancel(); });
  ok_ = button(w, "OK", false, [this] { submit(); });
}

void BotDialogModel::submit() {
  WindowContext* w = link_.win;
  if (done_ || in_progress_ || !w || !w->ffi().impl()) return;
  const QString token = token_.trimmed();
  if (token.isEmpty()) return;
  in_progress_ = true;
  message_.clear();
  emit changed();
  link_.redraw();
  auto refused = [this](const QString& answer) {
    message_ = link_.win ? link_.win->translate(answer) : answer;
    in_progress_ = false;
    emit changed();
    link_.redraw();
  };
  then(
      w->ffi().impl()->mainVerifyBot(token), this, "mainVerifyBot",
      [this, refused](const QString& answer) {
        if (!answer.isEmpty()) return refused(answer);
        done_ = true;
        auto update = update_;
        link_.close();
        if (update) update();
      },
      [refused] { refused(QStringLiteral("Failed")); });
}

void BotDialogModel::cancel() {
  if (std::exchange(done_, true)) return;
  link_.close();
}

QFuture<void> changeBot(WindowContext& w, std::function<void()> update) {
  auto* impl = w.ffi().impl();
  if (!impl) return ready();
  const bool on =
      bridge::call_guarded(Op::mainHasValidBotSync, [&] { return impl->mainHasValidBotSync(); });
  if (!on) {
    show(w.dialogs(), std::make_unique<BotDialogModel>(w, std::move(update)), kBotView,
         static_cast<void (BotDialogModel::*)()>(nullptr));
    return ready();
  }
  auto [result, finish] = pending();
  then(
      impl->mainSetOption(ui_core::option_key(ui_core::keys::kBotToken), QString()), &w, "mainSetOption",
      [update, finish] {
        if (update) update();
        finish();
      },
      finish);
  return result;
}

TrustedDevicesModel::TrustedDevicesModel(WindowContext& w,
                                         std::vector<ui_models::TrustedDevice> devices,
                                         ui_models::MsClock clock)
    : link_{&w, nullptr}, devices_(std::move(devices)), clock_(std::move(clock)) {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  title = tr(QStringLiteral("Manage trusted devices"));
  columns = {tr(QStringLiteral("Platform")), tr(QStringLiteral("ID")),
             tr(QStringLiteral("Username")), tr(QStringLiteral("Days remaining"))};
  delete_ = button(w, "Delete", false, [this] { pressDelete(); });
  close_ = button(w, "Close", true, [this] { cancel(); });
  delete_->set_enabled(false);
}

QVariantList TrustedDevicesModel::rows() const {
  QVariantList out;
  const std::int64_t now = clock_();
  for (const auto& d : devices_)
    out.push_back(QVariantMap{{QStringLiteral("platform"), d.platform},
                              {QStringLiteral("id"), d.id},
                              {QStringLiteral("name"), d.name},
                              {QStringLiteral("days"), d.daysRemaining(now)},
                              {QStringLiteral("selected"), selection_.contains(d.hwid)}});
  return out;
}

void TrustedDevicesModel::setSelectAll() {
  select_all_ =
      !selection_.isEmpty() && selection_.size() == static_cast<qsizetype>(devices_.size());
  delete_->set_enabled(!selection_.isEmpty());
  emit changed();
  link_.redraw();
}

void TrustedDevicesModel::setRowSelected(int row, bool selected) {
  if (row < 0 || row >= static_cast<int>(devices_.size())) return;
  const QByteArray& hwid = devices_[static_cast<std::size_t>(row)].hwid;
  selection_.removeAll(hwid);
  if (selected) selection_.push_back(hwid);
  setSelectAll();
}

void TrustedDevicesModel::setAllSelected(bool selected) {
  selection_.clear();
  if (selected)
    for (const auto& d : devices_) selection_.push_back(d.hwid);
  setSelectAll();
}

void TrustedDevicesModel::pressDelete() {
  if (!selection_.isEmpty()) confrimDeleteTrustedDevicesDialog(*this);
}

void TrustedDevicesModel::cancel() { link_.close(); }

void TrustedDevicesModel::removeSelected() {
  WindowContext* w = link_.win;
  if (selection_.isEmpty() || removing_ || !w || !w->ffi().impl()) return;
  removing_ = true;
  const QList<QByteArray> chosen = selection_;
  auto done = [this, chosen](bool all) {
    removing_ = false;
    if (all)
      devices_.clear();
    else
      std::erase_if(devices_, [&](const auto& d) { return chosen.contains(d.hwid); });
    selection_.clear();
    setSelectAll();
  };
  if (chosen.size() == static_cast<qsizetype>(devices_.size())) {
    then(
        w->ffi().impl()->mainClearTrustedDevices(), this, "mainClearTrustedDevices",
        [done] { done(true); }, [this] { removing_ = false; });
    return;
  }
  then(
      w->ffi().impl()->mainRemoveTrustedDevices(removal_json(chosen)), this,
      "mainRemoveTrustedDevices", [done] { done(false); }, [this] { removing_ = false; });
}

QFuture<void> manageTrustedDeviceDialog(WindowContext& w, ui_models::MsClock clock) {
  QPointer<WindowContext> win(&w);
  return ui_models::TrustedDevice::get(w).then(
      &w, [win, clock = std::move(clock)](std::vector<ui_models::TrustedDevice> devices) {
        if (!win) return;
        show(win->dialogs(),
             std::make_unique<TrustedDevicesModel>(*win, std::move(devices), clock), kDevicesView,
             static_cast<void (TrustedDevicesModel::*)()>(nullptr));
      });
}

void confrimDeleteTrustedDevicesDialog(TrustedDevicesModel& table) {
  QPointer<TrustedDevicesModel> t(&table);
  WindowContext* win = table.window();
  if (!win) return;
  CommonConfirmDialog(*win, win->dialogs(),
                      win->translate(QStringLiteral("Confirm Delete")) + QLatin1Char('?'), [t] {
                        if (t) t->removeSelected();
                      });
}

}  // namespace ui_home
