#pragma once
// What the galleries on a virtual display share: a window saved as drawn, and the
// display's clipboard as another program reads it.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QQuickWindow>

#include <optional>

#include "ui_core_testing.hpp"

namespace ui_core::testing {

// Saves the window with `import -window` once two more frames are drawn (one may have
// been under way before the scene's change); an error text, or empty.
inline QString shoot_window(QQuickWindow* window, const QString& file) {
  int swapped = 0;
  auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    if (++swapped < 2) window->update();
  });
  window->update();
  const bool drawn = process_until([&] { return swapped >= 2; }, std::chrono::seconds(5));
  QObject::disconnect(c);
  if (!drawn) return QStringLiteral("not drawn");
  QDir().mkpath(QFileInfo(file).path());
  if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(window->winId()), file}) != 0)
    return QStringLiteral("import failed");
  return {};
}

// The display's clipboard as `xclip -o` reads it; none when xclip does not finish within
// 10 s. This process's loop keeps running meanwhile: it may own the selection.
inline std::optional<QString> display_clipboard() {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  if (!process_until([&] { return xclip.state() == QProcess::NotRunning; }, std::chrono::seconds(10))) {
    xclip.kill();
    xclip.waitForFinished(2000);
    return std::nullopt;
  }
  return QString::fromUtf8(xclip.readAllStandardOutput());
}

}  // namespace ui_core::testing
