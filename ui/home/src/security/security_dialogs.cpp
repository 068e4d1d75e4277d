#include "ui_home/security_dialogs.hpp"

#include "bridge/call.hpp"
#include "bridge/errors.hpp"
#include "bridge/guarded.hpp"
#include "dialog_helpers.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"
#include "ui_home/ip_whitelist.hpp"
#include "ui_home/password_dialog.hpp"

namespace ui_home {

using ui_core::DialogButtonModel;
using ui_core::WindowContext;
using Op = ui_abi::Op;

namespace {

const QUrl kChangeIdView(QStringLiteral("qrc:/qt/qml/Quillon/Home/ChangeIdView.qml"));
const QUrl kWhitelistView(QStringLiteral("qrc:/qt/qml/Quillon/Home/WhitelistView.qml"));
const QUrl kSetUnlockPinView(QStringLiteral("qrc:/qt/qml/Quillon/Home/SetUnlockPinView.qml"));
const QUrl kCheckUnlockPinView(QStringLiteral("qrc:/qt/qml/Quillon/Home/CheckUnlockPinView.qml"));

constexpr auto kIdWhitelistOption = "id-whitelist";

// An async call of the core; a call that cannot even be sent fails its future instead.
template <class R, class Call>
QFuture<R> send(Op op, Call call) {
  try {
    return call();
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "{} not sent: {}", ui_abi::spec(op).method, e.what());
    return QtFuture::makeExceptionalFuture<R>(std::current_exception());
  }
}

QString buildin_option(WindowContext& w, const char* key) {
  auto* impl = w.ffi().impl();
  if (!impl) return {};
  return bridge::call_guarded(Op::mainGetBuildinOption,
                              [&] { return impl->mainGetBuildinOption(QString::fromLatin1(key)); });
}

QString default_whitelist(WindowContext& w) {
  return ui_core::CustomDefaults::of(w.isCustomClient()).whitelist;
}

bool no_list(const QString& value) { return value.isEmpty() || value == QLatin1String(","); }

}  // namespace

// --- change of ID ---

ChangeIdModel::ChangeIdModel(WindowContext& w)
    : w_(w), rules_(ui_core::change_id_rules([&w](const QString& t) { return w.translate(t); })) {
  title = w.translate(QStringLiteral("Change ID"));
  tip = w.translate(QStringLiteral("id_change_tip"));
  label = w.translate(QStringLiteral("Your new ID"));
  cancel_ = button(w, "Cancel", true, [this] { cancel(); });
  ok_ = button(w, "OK", false, [this] { submit(); });
}

ChangeIdModel::~ChangeIdModel() = default;

void ChangeIdModel::setText(const QString& text) {
  const QString kept = text.left(kMaxLength);
  if (kept == text_) return;
  text_ = kept;
  trimmed_ = kept.trimmed();
  message_.clear();
  emit changed();
}

QString ChangeIdModel::counter() const {
  return QString::number(trimmed_.size()) + QLatin1Char('/') + QString::number(kMaxLength);
}

QString ChangeIdModel::errorText() const { return message_.isEmpty() ? QString() : w_.translate(message_); }

QVariantList ChangeIdModel::chips() const { return rule_tags(rules_, trimmed_); }

void ChangeIdModel::set_in_progress(bool on) {
  in_progress_ = on;
  ok_->set_enabled(!on);
}

void ChangeIdModel::submit() {
  if (in_progress_) return;
  JVQ_DEBUG(kLogTarget, "onSubmit");
  const QString id = trimmed_;
  QStringList unmet;
  for (const auto& r : rules_)
    if (!r.test(id)) unmet << r.name;
  if (!unmet.isEmpty()) {
    message_ = w_.translate(QStringLiteral("Prompt")) + QStringLiteral(":  ") + unmet.join(QStringLiteral(", "));
    emit changed();
    return;
  }
  auto* impl = w_.ffi().impl();
  if (!impl) return finish(QStringLiteral("Failed"));
  message_.clear();
  set_in_progress(true);
  emit changed();
  poll_deadline_ = w_.timers().steady_ms() + kPollLimitMs;
  // The status is read once the core has taken the request: before, it may still be the
  // last change's.
  bridge::when_done(
      send<void>(Op::mainChangeId, [&] { return impl->mainChangeId(id); }), this, [this] { poll(); },
      [this](const std::exception& e) {
        JVQ_WARN(kLogTarget, "mainChangeId failed: {}", e.what());
        finish(QStringLiteral("Failed"));
      });
}

void ChangeIdModel::poll() {
  auto* impl = w_.ffi().impl();
  if (!impl) return finish(QStringLiteral("Failed"));
  bridge::when_done(
      send<QString>(Op::mainGetAsyncStatus, [&] { return impl->mainGetAsyncStatus(); }), this,
      [this](const QString& status) {
        if (status != QLatin1String(" ")) return finish(status);
        if (w_.timers().steady_ms() + kPollMs > poll_deadline_) {
          JVQ_WARN(kLogTarget, "no answer to the change of ID within {} ms", kPollLimitMs);
          return finish(QStringLiteral("Failed"));
        }
        next_poll_ = w_.timers().single_shot(kPollMs, [this] { poll(); });
      },
      [this](const std::exception& e) {
        JVQ_WARN(kLogTarget, "mainGetAsyncStatus failed: {}", e.what());
        finish(QStringLiteral("Failed"));
      });
}

void ChangeIdModel::finish(const QString& status) {
  set_in_progress(false);
  if (status.isEmpty()) {
    emit changed();
    return link_.close();
  }
  message_ = w_.translate(QStringLiteral("Prompt")) + QStringLiteral(": ") + w_.translate(status);
  emit changed();
}

void ChangeIdModel::cancel() {
  next_poll_.reset();
  link_.close();
}

void changeIdDialog(WindowContext& w) { (void)show(w.dialogs(), std::make_unique<ChangeIdModel>(w), kChangeIdView, &ChangeIdModel::submit); }

// --- whitelists ---

std::expected<QString, QString> id_whitelist_value(const QString& field_text,
                                                   const QString& default_whitelist,
                                                   const ui_core::Translator& translate) {
  QString value;
  for (QStringView entry : split_ip_whitelist(field_text)) {
    if (entry.isEmpty()) continue;
    for (char32_t c : entry.toUcs4())
      if (c < 32 || (c >= 127 && c <= 159))
        return std::unexpected(translate(QStringLiteral("Invalid ID")) + u' ' + entry.toString());
    if (!value.isEmpty()) value += u',';
    value += entry;
  }
  if (value.trimmed().isEmpty()) value = default_whitelist;
  return value;
}

WhitelistModel::WhitelistModel(WindowContext& w, Kind kind, const QString& stored, std::function<void()> update)
    : w_(w), kind_(kind), update_(std::move(update)), default_(default_whitelist(w)) {
  auto tr = [&w](const char* t) { return w.translate(QString::fromLatin1(t)); };
  if (kind == Ip) {
    title = tr("IP Whitelisting");
    tips = {tr("whitelist_sep"), tr("whitelist_cidr_tip")};
  } else {
    title = tr("ID whitelisting");
    tips = {tr("whitelist_sep"), tr("id_whitelist_wildcard_tip"), tr("id_whitelist_caveat_tip")};
  }
  fixed = w.isOptionFixed(key());
  text_ = ip_whitelist_field_text(stored, default_);
  cancel_ = button(w, "Cancel", true, [this] { cancel(); });
  clear_ = button(w, "Clear", true, [this] { clear(); });
  ok_ = button(w, "OK", false, [this] { submit(); });
}

QString WhitelistModel::key() const {
  return QString::fromLatin1(kind_ == Ip ? kWhitelistOption : kIdWhitelistOption);
}

QList<QObject*> WhitelistModel::buttons() const {
  if (fixed) return {cancel_.get()};
  return {cancel_.get(), clear_.get(), ok_.get()};
}

void WhitelistModel::submit() {
  if (fixed || in_progress_) return;
  message_.clear();
  auto tr = [this](const QString& t) { return w_.translate(t); };
  auto value = kind_ == Ip ? ip_whitelist_value(text_, default_, tr) : id_whitelist_value(text_, default_, tr);
  if (!value) {
    message_ = value.error();
    emit changed();
    return;
  }
  store(*value);
}

void WhitelistModel::clear() {
  if (fixed || in_progress_) return;
  message_.clear();
  store(default_);
}

void WhitelistModel::store(const QString& value) {
  auto* impl = w_.ffi().impl();
  if (!impl) {
    message_ = w_.translate(QStringLiteral("Failed"));
    emit changed();
    return;
  }
  in_progress_ = true;
  emit changed();
  bridge::when_done(
      send<void>(Op::mainSetOption, [&] { return impl->mainSetOption(key(), value); }), this,
      [this] {
        in_progress_ = false;
        auto update = update_;
        if (update) update();
        link_.close();
      },
      [this](const std::exception& e) {
        // The core's own check of the list: its reason, as plain text.
        JVQ_WARN(kLogTarget, "{} not stored: {}", key().toStdString(), e.what());
        in_progress_ = false;
        const auto* refused = dynamic_cast<const bridge::BridgeError*>(&e);
        message_ = w_.translate(refused ? QString::fromStdString(refused->message()) : QStringLiteral("Failed"));
        emit changed();
      });
}

void WhitelistModel::cancel() { link_.close(); }

namespace {

QFuture<void> open_whitelist(WindowContext& w, WhitelistModel::Kind kind, std::function<void()> update) {
  auto* impl = w.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  const QString key = QString::fromLatin1(kind == WhitelistModel::Ip ? kWhitelistOption : kIdWhitelistOption);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QPointer<WindowContext> win(&w);
  auto open = [win, kind, update, promise](const QString& stored) {
    if (win)
      (void)show(win->dialogs(), std::make_unique<WhitelistModel>(*win, kind, stored, update), kWhitelistView,
                 static_cast<void (WhitelistModel::*)()>(nullptr));
    promise->finish();
  };
  bridge::when_done(send<QString>(Op::mainGetOption, [&] { return impl->mainGetOption(key); }), &w, open,
                    [win, promise](const std::exception& e) {
                      // Without the stored list the dialog would show, and store, a wrong one.
                      JVQ_WARN(kLogTarget, "whitelist not read: {}", e.what());
                      if (win) win->showToast(win->translate(QStringLiteral("Failed")));
                      promise->finish();
                    });
  return promise->future();
}

}  // namespace

QFuture<void> changeWhiteList(WindowContext& w, std::function<void()> update) {
  return open_whitelist(w, WhitelistModel::Ip, std::move(update));
}

QFuture<void> changeIdWhiteList(WindowContext& w, std::function<void()> update) {
  return open_whitelist(w, WhitelistModel::Id, std::move(update));
}

// --- unlock PIN ---

SetUnlockPinModel::SetUnlockPinModel(WindowContext& w, const QString& current, std::function<void()> update)
    : w_(w), update_(std::move(update)), pin_(current), confirmation_(current) {
  title = w.translate(QStringLiteral("Set PIN"));
  pin_label = QStringLiteral("PIN");
  confirmation_label = w.translate(QStringLiteral("Confirmation"));
  if (auto* impl = w.ffi().impl()) {
    const std::uint64_t max = bridge::call_guarded(Op::mainMaxEncryptLen, [&] { return impl->mainMaxEncryptLen(); });
    max_length = static_cast<int>(std::min<std::uint64_t>(max, 32767));
  }
  cancel_ = button(w, "Cancel", true, [this] { cancel(); });
  ok_ = button(w, "OK", false, [this] { submit(); });
}

void SetUnlockPinModel::submit() {
  pin_error_.clear();
  confirm_error_.clear();
  const QString pin = pin_.trimmed();
  if (pin != confirmation_.trimmed()) {
    confirm_error_ = w_.translate(QStringLiteral("The confirmation is not identical."));
    emit changed();
    return;
  }
  auto* impl = w_.ffi().impl();
  // A call that failed is no success: its answer would be the empty text.
  bool answered = false;
  const QString answer = bridge::call_guarded(Op::mainSetUnlockPin, [&] {
    QString a = impl ? impl->mainSetUnlockPin(pin) : QString();
    answered = impl != nullptr;
    return a;
  });
  if (answered && answer.isEmpty()) {
    auto update = update_;
    if (update) update();
    return link_.close();
  }
  pin_error_ = w_.translate(answered ? answer : QStringLiteral("Failed"));
  emit changed();
}

void SetUnlockPinModel::cancel() { link_.close(); }

void changeUnlockPinDialog(WindowContext& w, const QString& current, std::function<void()> update) {
  (void)show(w.dialogs(), std::make_unique<SetUnlockPinModel>(w, current, std::move(update)), kSetUnlockPinView,
             &SetUnlockPinModel::submit);
}

bool same_pin(const QString& a, const QString& b) {
  const QByteArray x = a.toUtf8(), y = b.toUtf8();
  // Every byte of the longer text is looked at, whatever the first difference.
  const qsizetype n = std::max(x.size(), y.size());
  unsigned diff = x.size() == y.size() ? 0u : 1u;
  for (qsizetype i = 0; i < n; ++i) {
    const auto cx = static_cast<unsigned char>(i < x.size() ? x[i] : 0);
    const auto cy = static_cast<unsigned char>(i < y.size() ? y[i] : 0);
    diff |= static_cast<unsigned>(cx ^ cy);
  }
  return diff == 0;
}

UnlockPinGuard::Result UnlockPinGuard::check(const QString& expected, const QString& typed, std::int64_t now_ms) {
  if (locked(now_ms)) return Result::Locked;
  if (same_pin(expected, typed)) {
    wrong_ = 0;
    return Result::Right;
  }
  if (++wrong_ >= kMaxWrong) {
    wrong_ = 0;
    locked_until_ = now_ms + kLockMs;
  }
  return Result::Wrong;
}

UnlockPinGuard& process_unlock_pin_guard() {
  static UnlockPinGuard guard;
  return guard;
}

CheckUnlockPinModel::CheckUnlockPinModel(WindowContext& w, QString expected, std::function<void()> unlocked,
                                         UnlockPinGuard& guard)
    : w_(w),
      expected_(std::move(expected)),
      unlocked_(std::move(unlocked)),
      guard_(guard),
      field_([&w](const QString& t) { return w.translate(t); }, w.translate(QStringLiteral("PIN")),
             w.translate(QString())) {
  cancel_ = button(w, "Cancel", true, [this] { cancel(); });
  ok_ = button(w, "OK", false, [this] { submit(); });
}

void CheckUnlockPinModel::submit() {
  switch (guard_.check(expected_, field_.text.trimmed(), w_.timers().steady_ms())) {
    case UnlockPinGuard::Result::Right: {
      auto unlocked = unlocked_;
      if (unlocked) unlocked();
      return link_.close();
    }
    case UnlockPinGuard::Result::Wrong:
      return field_.setErrorText(w_.translate(QStringLiteral("Wrong PIN")));
    case UnlockPinGuard::Result::Locked:
      return field_.setErrorText(w_.translate(QStringLiteral("Too many wrong PINs, try again later")));
  }
}

void CheckUnlockPinModel::cancel() { link_.close(); }

void checkUnlockPinDialog(WindowContext& w, const QString& expected, std::function<void()> unlocked,
                          UnlockPinGuard& guard) {
  (void)show(w.dialogs(), std::make_unique<CheckUnlockPinModel>(w, expected, std::move(unlocked), guard),
             kCheckUnlockPinView, &CheckUnlockPinModel::submit);
}

// --- predicates ---

bool isChangeIdDisabled(WindowContext& w) { return buildin_option(w, "disable-change-id") == QLatin1String("Y"); }

bool isUnlockPinDisabled(WindowContext& w) { return buildin_option(w, "disable-unlock-pin") == QLatin1String("Y"); }

bool isChangePermanentPasswordDisabled(WindowContext& w) {
  return buildin_option(w, "disable-change-permanent-password") == QLatin1String("Y");
}

bool whitelistNotEmpty(WindowContext& w) { return !no_list(w.optionSync(QString::fromLatin1(kWhitelistOption))); }

bool idWhitelistNotEmpty(WindowContext& w) { return !no_list(w.optionSync(QString::fromLatin1(kIdWhitelistOption))); }

}  // namespace ui_home
