#pragma once
// Models behind the shared widgets and fields: toasts, the verification-code fields, the
// strength bars, the remote-input block, badges, avatars and a future's value.
#include <QColor>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/rules.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {

// A holder a callback may change while it outlives the caller's frame.
template <class T>
struct SimpleWrapper {
  T value;
};

// What a notice (Toasts::showNotice) says and offers: its text, a detail line (plain text),
// and its two actions, the negative one first; both act only while `enabled`.
struct NoticeContent {
  QString text, detail, negative, positive;
  bool enabled = true;
  bool operator==(const NoticeContent&) const = default;
};

class ToastModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ shownText NOTIFY contentChanged)
  Q_PROPERTY(int kind MEMBER kind CONSTANT)
  Q_PROPERTY(bool product MEMBER product CONSTANT)
  Q_PROPERTY(double alignY MEMBER align_y CONSTANT)
  Q_PROPERTY(bool loading MEMBER loading CONSTANT)
  Q_PROPERTY(bool leaving READ leaving NOTIFY leavingChanged)
  // A notice: it stays until it is closed and takes the pointer for its actions.
  Q_PROPERTY(bool sticky MEMBER sticky CONSTANT)
  Q_PROPERTY(QString icon MEMBER icon CONSTANT)
  Q_PROPERTY(QString detail READ detail NOTIFY contentChanged)
  Q_PROPERTY(QString negativeText READ negativeText NOTIFY contentChanged)
  Q_PROPERTY(QString positiveText READ positiveText NOTIFY contentChanged)
  Q_PROPERTY(bool actionsEnabled READ actionsEnabled NOTIFY contentChanged)
 public:
  QString text;
  int kind = 0;  // ToastKind
  bool product = false;
  double align_y = 0.8;
  // A loading indicator in place of a text.
  bool loading = false;
  bool sticky = false;
  // A notice's glyph (a TabbarGlyph name).
  QString icon;
  std::function<void()> onNegative, onPositive;

  bool leaving() const { return leaving_; }
  void leave() {
    leaving_ = true;
    emit leavingChanged();
  }
  QString shownText() const { return sticky ? content_.text : text; }
  const NoticeContent& content() const { return content_; }
  QString detail() const { return content_.detail; }
  QString negativeText() const { return content_.negative; }
  QString positiveText() const { return content_.positive; }
  bool actionsEnabled() const { return content_.enabled && !leaving_; }
  void setContent(NoticeContent content) {
    if (content == content_) return;
    content_ = std::move(content);
    emit contentChanged();
  }
  Q_INVOKABLE void negative() {
    if (actionsEnabled() && onNegative) onNegative();
  }
  Q_INVOKABLE void positive() {
    if (actionsEnabled() && onPositive) onPositive();
  }

 signals:
  void leavingChanged();
  void contentChanged();

 private:
  bool leaving_ = false;
  NoticeContent content_;
};

// The window's toasts. Classic: each lasts 3 s, not queued. Product: one at a time, a new
// one replaces the shown one at once; 2.2 s, then its exit.
class Toasts : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<QObject*> entries READ entries NOTIFY entriesChanged)
 public:
  static constexpr std::int64_t kClassicMs = 3000, kProductMs = 2200, kProductExitMs = 220;
  Toasts(TimerFactory& timers, bool product) : timers_(timers), product_(product) {}
  // Nothing is shown while the window has no overlay.
  void show(const QString& text, std::optional<ToastKind> kind = std::nullopt,
            double align_y = 0.8);
  // A session's toast: replaces every shown one and lasts `duration_ms`; an empty text
  // shows a loading indicator.
  void showFor(const QString& text, std::int64_t duration_ms, ToastKind kind);
  // A notice at the top of the window that stays until it is closed, whatever toasts come
  // and go meanwhile: `close` closes it (once; later calls do nothing), `onClosed` runs
  // once it went, by `close` or closeAll. Without an overlay nothing is shown: `model` is
  // null and `close` does nothing.
  struct Notice {
    ToastModel* model = nullptr;
    std::function<void()> close;
  };
  Notice showNotice(const QString& icon, NoticeContent content, std::function<void()> onClosed);
  // Every toast and notice goes.
  void closeAll();
  void setOverlay(bool present) { overlay_ = present; }
  void setProduct(bool product) { product_ = product; }
  QList<QObject*> entries() const;

 signals:
  void entriesChanged();

 private:
  // Views may still hold a toast for the rest of the event: it goes later.
  struct Later {
    void operator()(QObject* o) const { o->deleteLater(); }
  };
  struct Shown {
    std::unique_ptr<ToastModel, Later> model;
    std::unique_ptr<Timer> timer, exit;
    std::function<void()> on_closed;
  };
  void drop(ToastModel* m);
  // The toasts go, the notices stay.
  void clearToasts();
  TimerFactory& timers_;
  bool product_;
  bool overlay_ = true;
  std::vector<Shown> shown_;
};

// A verification-code field (two-factor or e-mail code): its handler runs on real text
// changes only, and it may submit by itself once the code is complete.
class CodeFieldModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString helpText MEMBER help_text CONSTANT)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
 public:
  enum Kind { TwoFa, EmailCode };
  CodeFieldModel(Kind kind, const Translator& tr);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  QString errorText() const {
    return caller_error ? *caller_error : error_.value.value_or(QString());
  }
  bool ready() const;
  bool allDigits() const;

  QString title, help_text, message;
  std::optional<QString> caller_error;
  std::function<void()> on_changed, ready_callback;

 signals:
  void changed();

 private:
  void handle(const QString& trimmed);
  Kind kind_;
  QString text_, last_reported_;
  SimpleWrapper<std::optional<QString>> error_{};
};

// The ID field's text, grouped in threes as it is typed; its `id` is the text without
// blanks, and an ID written to it is shown grouped.
class IDTextEditingController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(int caret READ caret NOTIFY changed)
  Q_PROPERTY(QString id READ id WRITE setId NOTIFY changed)
 public:
  const QString& text() const { return value_.text; }
  int caret() const { return value_.caret; }
  QString id() const { return trim_id(value_.text); }
  void setId(const QString& id) {
    value_ = {format_id(id), static_cast<int>(format_id(id).size())};
    emit changed();
  }
  // An edit in the view: the new text and its caret, formatted.
  Q_INVOKABLE void edited(const QString& text, int caret) {
    value_ = format_id_edit(value_.text, {text, caret});
    emit changed();
  }

 signals:
  void changed();

 private:
  EditValue value_{QString(), 0};
};

// The password field: its text, whether it shows the password, and its translated texts
// (title "Password" and hint "Enter your password" unless given).
class PasswordFieldModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text MEMBER text NOTIFY changed)
  Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY changed)
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString hint MEMBER hint CONSTANT)
  Q_PROPERTY(QString errorText MEMBER error_text NOTIFY changed)
  Q_PROPERTY(bool autoFocus MEMBER auto_focus CONSTANT)
 public:
  PasswordFieldModel(const Translator& tr, std::optional<QString> title = {},
                     std::optional<QString> hint = {});
  bool passwordVisible() const { return visible_; }
  // The eye: shows or hides the password.
  Q_INVOKABLE void toggleVisible() {
    visible_ = !visible_;
    emit changed();
  }
  void setErrorText(const QString& e) {
    error_text = e;
    emit changed();
  }
  QString text, title, hint, error_text;
  bool auto_focus = true;

 signals:
  void changed();

 private:
  bool visible_ = false;
};

// The three strength bars and their label.
class StrengthModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(int bars READ bars NOTIFY changed)
  Q_PROPERTY(QColor colour READ colour NOTIFY changed)
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(bool product MEMBER product CONSTANT)
 public:
  StrengthModel(Translator tr, bool product) : product(product), tr_(std::move(tr)) {}
  const QString& password() const { return password_; }
  void setPassword(const QString& p);
  int bars() const { return strength_bars(password_, s_); }
  QColor colour() const;
  QString label() const;
  const bool product;

 signals:
  void changed();

 private:
  Translator tr_;
  QString password_;
  double s_ = 0;
};

// Input blocked while a remote user works here: the view drops pointer and keys while
// `blocked`, and shows its veil when `mask` is set.
class RemoteBlockModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
  Q_PROPERTY(bool mask MEMBER mask CONSTANT)
  Q_PROPERTY(bool product MEMBER product CONSTANT)
  Q_PROPERTY(QString text MEMBER text CONSTANT)
 public:
  // `decide`: shouldBeBlocked with the block flag (and the window's use test).
  RemoteBlockModel(std::shared_ptr<ObservableBool> flag,
                   std::function<void(ObservableBool&)> decide);
  bool blocked() const { return flag_->value(); }
  Q_INVOKABLE void pointerEntered() { decide_(*flag_); }
  Q_INVOKABLE void pointerLeft() { flag_->set(false); }
  bool mask = true, product = false;
  QString text;

 signals:
  void changed();

 private:
  std::shared_ptr<ObservableBool> flag_;
  std::function<void(ObservableBool&)> decide_;
};

// An avatar: a checked data: image or https address, else the fallback.
class AvatarModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl source MEMBER source CONSTANT)
  Q_PROPERTY(bool fallback MEMBER fallback CONSTANT)
 public:
  explicit AvatarModel(const QString& avatar);
  QUrl source;
  bool fallback = true;
};

// A future's value for a view: empty until it completes; a failure is logged and the
// view stays empty.
class FutureBox : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant value READ value NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
 public:
  explicit FutureBox(QFuture<QVariant> future);
  QVariant value() const { return value_; }
  bool ready() const { return ready_; }

 signals:
  void changed();

 private:
  QVariant value_;
  bool ready_ = false;
};

}  // namespace ui_core
