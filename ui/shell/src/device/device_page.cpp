/*
 * Backs the page that shows this computer's ID and password, or that it is being controlled, and
 * offers the actions that go with it. Shell status, the server model, its ID text and the user
 * name are the sources; a change in any of them emits changed. The displayed values are worked out
 * on request from those sources, except the connected time, which a timer rewrites while a session
 * lasts. Being signed in gates the ID and password, both for showing and for copying.
 */
#include "ui_shell/device_page.hpp"

#include <QVariantMap>

#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/server_model.hpp"
#include "ui_shell/account.hpp"
#include "ui_shell/shell.hpp"
#include "ui_shell/topbar.hpp"

namespace ui_shell {

namespace {

// The time is shown in whole seconds, so one tick per second is enough.
constexpr std::int64_t kElapsedTickMs = 1000;

QString without_spaces(QString s) { return s.remove(QLatin1Char(' ')); }

}  // namespace

// Text for the large ID or password. An ID is regrouped in threes counted from the right, whatever
// spacing it came with; a password is shown as it is. An empty result becomes a dash, so the place
// is never blank.
QString vqk_hero_shown(const QString& value, bool is_id) {
  QString shown = value;
  if (is_id) {
    const QString bare = without_spaces(value);
    shown.clear();
    for (qsizetype i = 0; i < bare.size(); ++i) {
      // A space goes in where the digits left over are a multiple of three: for "1234567" at i = 1
      // (six left) and i = 4 (three left), giving "1 234 567". The i > 0 test prevents a leading
      // space for lengths such as nine.
      if (i > 0 && (bare.size() - i) % 3 == 0) shown += QLatin1Char(' ');
      shown += bare[i];
    }
  }
  return shown.isEmpty() ? QStringLiteral("\u2014") : shown;
}

QVariantMap vqk_action(ui_core::WindowContext& w, const char* key, const char* icon, const char* zh, const char* en) {
  return {{"key", QString::fromLatin1(key)},
          {"icon", QString::fromLatin1(icon)},
          {"label", w.lt(QString::fromUtf8(zh), QString::fromUtf8(en))}};
}

QString vqk_controlled_text(ui_core::WindowContext& w, std::int64_t count) {
  // One controller has a wording of its own without a number, which also avoids "1 devices" in
  // English.
  if (count == 1) return w.lt(QStringLiteral("本机正在被远程控制"), QStringLiteral("This computer is being controlled"));
  const QString n = QString::number(count);
  return w.lt(QStringLiteral("本机正在被 ") + n + QStringLiteral(" 台设备控制"),
              QStringLiteral("Controlled by ") + n + QStringLiteral(" devices"));
}

VqkDevicePage::VqkDevicePage(ui_core::WindowContext& w, ShellModel& shell,
                             std::shared_ptr<ui_core::ObservableText> user_name)
    : w_(w), shell_(shell), server_(w.globalFFI()->model<ui_models::ServerModel>(w)), user_name_(std::move(user_name)) {
  // The default for signIn, kept in a member so that it can be replaced. It captures the window by
  // reference, so the window must outlive the page.
  loginDialog = [&w] { (void)vqkLoginDialog(w); };
  connect(user_name_.get(), &ui_core::ObservableText::changed, this, &VqkDevicePage::changed);
  connect(&server_, &ui_models::ServerModel::changed, this, &VqkDevicePage::changed);
  connect(&server_._serverId, &ui_core::IDTextEditingController::changed, this, &VqkDevicePage::changed);
  connect(&shell_, &ShellModel::statusChanged, this, [this] {
    // The timer and elapsed text are brought up to date first, so whoever reacts to changed reads
    // values that fit the new status.
    follow_status();
    emit changed();
  });
}

VqkDevicePage::~VqkDevicePage() = default;

// Keeps the timer in step with the status: it runs exactly while controlledSinceMs has a value.
// Calling it again without a change in that does nothing, so repeated status signals don't restart
// the count.
void VqkDevicePage::follow_status() {
  const bool counting = shell_.status().controlledSinceMs.has_value();
  if (counting && !elapsed_timer_) {
    elapsed_timer_ = w_.timers().periodic(kElapsedTickMs, [this] { tick_elapsed(); });
    // Fills in the text at once; otherwise it would stay empty until the first tick a second
    // later.
    tick_elapsed();
  } else if (!counting && elapsed_timer_) {
    elapsed_timer_.reset();
    elapsed_.clear();
    emit elapsedChanged();
  }
}

void VqkDevicePage::tick_elapsed() {
  const auto& since = shell_.status().controlledSinceMs;
  if (!since) return;
  // Whole seconds, rounded down: 65900 ms gives 65. A start time ahead of the clock counts as zero
  // and not as a negative duration.
  const std::int64_t seconds = std::max<std::int64_t>(0, (w_.timers().now_ms() - *since) / 1000);
  elapsed_ = w_.lt(QStringLiteral("已连接"), QStringLiteral("Connected")) + QLatin1Char(' ') +
             ui_core::format_duration_to_time(seconds);
  emit elapsedChanged();
}

QString VqkDevicePage::hero() const {
  // Being controlled comes before the sign-in state, so a signed-out computer with a video
  // connection still shows "controlled".
  if (shell_.status().videoConnCount > 0) return QStringLiteral("controlled");
  return signed_in() ? QStringLiteral("idle") : QStringLiteral("signIn");
}

bool VqkDevicePage::bannerVisible() const { return shell_.status().videoConnCount > 0; }

QString VqkDevicePage::bannerText() const {
  return bannerVisible() ? vqk_controlled_text(w_, shell_.status().videoConnCount) : QString();
}

// Nothing of the ID or the password while nobody is signed in.
QString VqkDevicePage::idShown() const { return signed_in() ? vqk_hero_shown(server_._serverId.text(), true) : QString(); }
QString VqkDevicePage::passwordShown() const {
  return signed_in() ? vqk_hero_shown(server_.passwordText(), false) : QString();
}

// Five actions when signed in, three otherwise; copying the ID and renewing the password are left
// out with nobody signed in.
QVariantList VqkDevicePage::actions() const {
  QVariantList out;
  auto cell = [&](const char* key, const char* icon, const char* zh, const char* en) {
    out << vqk_action(w_, key, icon, zh, en);
  };
  if (signed_in()) {
    cell(kCopyId, "documents", "复制 ID", "Copy ID");
    cell(kNewPassword, "refresh", "刷新密码", "New password");
  }
  cell(kSecurity, "shield", "安全设置", "Security");
  cell(kNetwork, "globe", "网络设置", "Network");
  cell(kMore, "grid", "更多", "More");
  return out;
}

// Sign-in is checked again here, so a key sent from a list built before signing out has no effect.
// Unknown keys are ignored.
void VqkDevicePage::runAction(const QString& key) {
  if (key == QLatin1String(kCopyId)) {
    if (signed_in()) vqk_copy_id_field(w_);
  } else if (key == QLatin1String(kNewPassword)) {
    // Not awaited: the new password reaches the hero through the server model.
    if (signed_in())
      if (auto* impl = w_.ffi().impl()) impl->mainUpdateTemporaryPassword();
  } else if (key == QLatin1String(kSecurity)) {
    shell_.openSettings(QStringLiteral("safety"));
  } else if (key == QLatin1String(kNetwork)) {
    shell_.openSettings(QStringLiteral("network"));
  } else if (key == QLatin1String(kMore)) {
    shell_.openSettings(QStringLiteral("general"));
  }
}

void VqkDevicePage::copyHeroId() {
  if (!signed_in()) return;
  // The copy is without the grouping spaces: an ID shown as "123 456 789" is pasted as
  // "123456789".
  w_.services().clipboard.set_text(without_spaces(server_._serverId.text()));
  w_.showToast(w_.lt(QStringLiteral("已复制本机 ID"), QStringLiteral("ID copied")));
}

void VqkDevicePage::copyHeroPassword() {
  if (!signed_in()) return;
  w_.services().clipboard.set_text(without_spaces(server_.passwordText()));
  w_.showToast(w_.lt(QStringLiteral("已复制密码"), QStringLiteral("Password copied")));
}

void VqkDevicePage::disconnectAll() { shell_.disconnectAll(); }
void VqkDevicePage::showControlWindow() { shell_.showControlWindow(); }
void VqkDevicePage::signIn() { loginDialog(); }

}  // namespace ui_shell
