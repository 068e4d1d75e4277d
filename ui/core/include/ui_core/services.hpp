#pragma once
// Platform services of a window, each behind a narrow interface with its Qt implementation
// and a recording fake beside it: opening links, the clipboard, the keep-awake lock, the
// host app's channel (terminate, window theme, pointer bumps) and the back action.
#include <QFuture>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ui_core {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual bool open(const QUrl& url) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void set_text(const QString& text) = 0;
  // What the clipboard holds now (another program may have taken it).
  virtual QString text() const = 0;
};

// The machine's keep-awake lock; on or off.
class KeepAwake {
 public:
  virtual ~KeepAwake() = default;
  virtual void set(bool on) = 0;
};

// The host app's method channel; answers null for methods it does not know. The host's
// own calls (such as "onMouseDelta") go to the one handler set; without one they are dropped.
class HostChannel {
 public:
  using CallHandler = std::function<void(const QString& method, const QVariantMap& args)>;
  virtual ~HostChannel() = default;
  virtual QFuture<QVariant> invoke(const QString& method, const QVariantMap& args) = 0;
  void set_call_handler(CallHandler handler) { handler_ = std::move(handler); }
  bool has_call_handler() const { return static_cast<bool>(handler_); }
  void call_from_host(const QString& method, const QVariantMap& args) {
    if (handler_) handler_(method, args);
  }

 private:
  CallHandler handler_;
};

class QtUrlLauncher : public UrlLauncher {
 public:
  bool open(const QUrl& url) override;
};

class QtClipboard : public Clipboard {
 public:
  void set_text(const QString& text) override;
  QString text() const override;
};

// This machine has no lock of the kind: the state is kept and logged.
class LoggedKeepAwake : public KeepAwake {
 public:
  void set(bool on) override;
  bool on() const { return on_; }

 private:
  bool on_ = false;
};

class NativeRelativeMouse;

// terminate quits the application; bumpMouse moves the pointer by (dx, dy); the window
// theme is remembered (the frame here follows the system). The native relative mouse mode
// grabs the focused window's pointer, hides it and reports each move's offset from the
// centre ("x", "y" on the screen when given, else the window's) as "onMouseDelta" before
// putting the pointer back there.
class QtHostChannel : public HostChannel {
 public:
  QtHostChannel();
  ~QtHostChannel() override;
  QFuture<QVariant> invoke(const QString& method, const QVariantMap& args) override;
  QString window_theme() const { return window_theme_; }
  // The window whose pointer the native relative mode holds; null when off.
  QWindow* relative_mouse_window() const;

 private:
  QString window_theme_;
  std::unique_ptr<NativeRelativeMouse> relative_;
};

struct RecordingUrlLauncher : UrlLauncher {
  std::vector<QUrl> opened;
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
};

struct RecordingClipboard : Clipboard {
  std::vector<QString> texts;
  void set_text(const QString& text) override { texts.push_back(text); }
  // Set: another program holds the clipboard with this text.
  std::optional<QString> taken;
  QString text() const override { return taken ? *taken : texts.empty() ? QString() : texts.back(); }
};

struct RecordingKeepAwake : KeepAwake {
  std::vector<bool> switches;
  void set(bool on) override { switches.push_back(on); }
};

struct RecordingHostChannel : HostChannel {
  struct Call {
    QString method;
    QVariantMap args;
  };
  std::vector<Call> calls;
  std::map<QString, QVariant> answers;  // method -> answer (null when absent)
  QFuture<QVariant> invoke(const QString& method, const QVariantMap& args) override;
};

// The keep-awake lock of the process: on while any window holds it.
class ProcessKeepAwake {
 public:
  explicit ProcessKeepAwake(KeepAwake& lock) : lock_(lock) {}
  void acquire();
  void release();
  int holders() const { return holders_; }

 private:
  KeepAwake& lock_;
  int holders_ = 0;
};

// The back action: every open dialog registers an interceptor under its tag; while any is
// registered the back action never reaches the page below.
class BackDispatcher {
 public:
  void add(const QString& tag, std::function<void()> on_back);
  void remove(const QString& tag);
  bool has(const QString& tag) const;
  // True when consumed; the newest interceptor runs.
  bool dispatch();

 private:
  std::vector<std::pair<QString, std::function<void()>>> interceptors_;
};

}  // namespace ui_core
