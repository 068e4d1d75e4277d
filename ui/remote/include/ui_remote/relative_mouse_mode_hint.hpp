#pragma once
// The badge a session window's tab bar shows while its selected session has the pointer
// locked (relative mouse mode): shown only when the selected tab holds a remote-desktop
// page whose peer has the mode on in the window's per-peer map, re-evaluated whenever
// the tabs or that map change. Window thread.
#include <QObject>
#include <QString>

#include <functional>

namespace ui_core {
class DesktopTabController;
class WindowContext;
struct TabInfo;
}  // namespace ui_core

namespace ui_remote {

class RelativeMouseModeHint : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
 public:
  // `isRemoteDesktopPage`: whether a tab's page is a remote-desktop page (a
  // ui_remote::RemotePage when unset).
  RelativeMouseModeHint(ui_core::WindowContext& w, ui_core::DesktopTabController& tabs,
                        std::function<bool(const ui_core::TabInfo&)> isRemoteDesktopPage = {});

  bool shown() const { return shown_; }
  // The translated "rel-mouse-exit-{Cmd+G}-tip" while shown, else empty.
  QString text() const { return text_; }

 signals:
  void changed();

 private:
  void evaluate();

  ui_core::WindowContext& w_;
  ui_core::DesktopTabController& tabs_;
  std::function<bool(const ui_core::TabInfo&)> is_remote_page_;
  bool shown_ = false;
  QString text_;
};

}  // namespace ui_remote
