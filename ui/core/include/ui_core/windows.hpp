#pragma once
// The app's windows in one process: a WindowSystem makes each session window (a hidden
// QQuickWindow whose entry builds its WindowContext and engine a turn later), gives a
// controller per window id (0 is the main window), lists the screens, and carries calls
// between windows on the WindowBus. The rules above it (frames, the multi-window manager,
// closing) see only these interfaces, so their tables run over FakeWindowSystem.
#include <QFuture>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QQuickWindow;
class QWindow;

namespace ui_core {

// The window kinds, numbered as a sub-window's start argument numbers them.
enum class WindowType { Main, RemoteDesktop, FileTransfer, ViewCamera, PortForward, Terminal, Unknown };

// 0..5 as their kind, anything else Unknown.
WindowType window_type_of(std::int64_t index);
// "Main", "RemoteDesktop", ...: part of the stored frame keys.
QString window_type_name(WindowType t);
std::optional<WindowType> window_type_by_name(const QString& name);

// One window as the window manager sees it. Frames are the frame's position and the
// client size, in the platform's window coordinates.
class WindowController {
 public:
  virtual ~WindowController() = default;
  // None when the window is hidden or gone.
  virtual std::optional<QRectF> frame() const = 0;
  virtual void setFrame(const QRectF& frame) = 0;
  virtual void setPosition(const QPointF& position) = 0;
  virtual void setSize(const QSizeF& size) = 0;
  // The client size, also while the window is hidden.
  virtual QSizeF size() const = 0;
  // Kept while the window is resizable; a window made resizable again gets it back.
  virtual void setMinimumSize(const QSizeF& size) = 0;
  virtual void center() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool isVisible() const = 0;
  virtual void focus() = 0;
  // Closes the window unless it prevents closing.
  virtual void close() = 0;
  virtual void setTitle(const QString& title) = 0;
  virtual void setPreventClose(bool prevent) = 0;
  virtual void setMovable(bool movable) = 0;
  virtual void setResizable(bool resizable) = 0;
  virtual bool isMaximized() const = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual bool isMinimized() const = 0;
  virtual void minimize() = 0;
  virtual void restore() = 0;
  virtual bool isFullscreen() const = 0;
  virtual void setFullscreen(bool on) = 0;
  virtual void setOpacity(double opacity) = 0;
  virtual double opacity() const = 0;
  virtual void startDragging() = 0;
};

struct ScreenInfo {
  QRectF frame;
  QRectF visibleFrame;  // without menu bar and dock
  double scaleFactor = 1;
};

class Screens {
 public:
  virtual ~Screens() = default;
  virtual std::vector<ScreenInfo> list() const = 0;
};

// The screens Qt knows; the visible frame is the available geometry.
class QtScreens : public Screens {
 public:
  std::vector<ScreenInfo> list() const override;
};

// Why a call between windows failed. NoWindow: the target does not exist or is closed,
// which a broadcast to every sub-window expects and ignores.
class WindowCallError : public std::runtime_error {
 public:
  enum class Kind { NoWindow, BadArgument };
  WindowCallError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A call's argument as a window's log shows it: the text, or the value's compact JSON,
// secrets left out.
QString window_call_arg_for_log(const QJsonValue& arg);
// The answer to a call whose argument the window cannot take.
QFuture<QJsonValue> refuse_window_call(const std::string& what);

// A window's answer to a call; `caller` is the calling window's id. Null: no answer.
using WindowCallHandler =
    std::function<QFuture<QJsonValue>(std::int64_t caller, const QString& method, const QJsonValue& arg)>;

// Calls between windows: JSON only, always delivered a turn later on the UI thread, so a
// call never reenters its caller.
class WindowBus : public QObject {
  Q_OBJECT
 public:
  void set_handler(std::int64_t window, WindowCallHandler handler);
  void remove_handler(std::int64_t window);
  bool has_handler(std::int64_t window) const { return handlers_.count(window) != 0; }
  // Fails with WindowCallError (NoWindow) when the target has no handler when the call
  // is delivered.
  QFuture<QJsonValue> call(std::int64_t caller, std::int64_t target, const QString& method,
                           const QJsonValue& arg = QJsonValue());

 private:
  std::map<std::int64_t, std::shared_ptr<WindowCallHandler>> handlers_;
};

// Told when the user closes the main window (which always prevents closing).
class WindowListener {
 public:
  virtual ~WindowListener() = default;
  virtual QFuture<void> onWindowClose() = 0;
};

// The window manager and multi-window facility.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // While a listener is registered, the main window's close request goes to the
  // listeners alone instead of the window's own close steps.
  void addListener(WindowListener* listener);
  void removeListener(WindowListener* listener);
  // Tells every listener, in the order they came; false when there is none.
  bool notifyWindowClose();
  // A new hidden session window; its id is never given again.
  virtual std::int64_t createWindow(const QString& argText) = 0;
  // Null when there is no such window (any more).
  virtual WindowController* controller(std::int64_t id) = 0;
  virtual std::vector<std::int64_t> subWindowIds() const = 0;
  virtual Screens& screens() = 0;
  WindowBus& bus() { return bus_; }

 private:
  WindowBus bus_;
  std::vector<WindowListener*> listeners_;
};

// For a window about to go, after its views and their engine went: the pictures they
// released stay in Qt's picture cache, and their textures in the render context, which
// drops a texture only at the end of a frame after its picture went. This purges the
// cache and draws that frame; without it a window that showed a picture until it went
// takes the picture's texture with it unfreed. Software renderer only (as offscreen).
void drop_released_pictures(QQuickWindow& window);

// Qt's windows. The main window is adopted; each new window is a QQuickWindow and the
// entry runs for it a turn later with ["multi_window", id, argText]. The entry hands the
// window's contents (its WindowContext and host) to `attach`; they go with the window.
class QtWindowSystem : public WindowSystem {
 public:
  using Entry = std::function<void(const QStringList& args)>;
  explicit QtWindowSystem(Entry entry = {});
  ~QtWindowSystem() override;
  void set_entry(Entry entry) { entry_ = std::move(entry); }

  std::int64_t createWindow(const QString& argText) override;
  WindowController* controller(std::int64_t id) override;
  std::vector<std::int64_t> subWindowIds() const override;
  Screens& screens() override { return screens_; }

  // The main window (id 0), made by the process's entry.
  void adopt_main(QQuickWindow* window);
  QQuickWindow* window(std::int64_t id) const;
  void attach(std::int64_t id, std::unique_ptr<QObject> contents);
  // Called with the id when a window's close request was refused (it prevents closing);
  // the main window's only while it has no listener.
  std::function<void(std::int64_t)> on_close_request;
  // Ends a window and its contents (at the next turn, so a caller inside it returns first).
  void destroy(std::int64_t id);

  struct Slot;

 private:
  Entry entry_;
  QtScreens screens_;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, std::unique_ptr<Slot>> slots_;
  // Ended windows, freed at the next turn or with the system.
  std::vector<std::unique_ptr<Slot>> gone_;
};

}  // namespace ui_core
