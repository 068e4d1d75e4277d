#pragma once
// What the galleries on a virtual display share: a window saved as drawn, and the
// display's clipboard as another program reads it.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <memory>
#include <optional>

#include "ui_core_testing.hpp"
#include "layout_testing.hpp"
#include "window_fixture.hpp"

namespace ui_core::testing {

// Saves the window with `import -window` once two more frames are drawn (one may have
// been under way before the scene's change); an error text, or empty.
inline QString shoot_window(QQuickWindow* window, const QString& file) {
  // Counted on the heap: a frame signalled from the render thread may be delivered after
  // the disconnect, when this function has returned.
  auto swapped = std::make_shared<int>(0);
  auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [swapped, window] {
    if (++*swapped < 2) window->update();
  });
  window->update();
  const bool drawn = process_until([&] { return *swapped >= 2; }, std::chrono::seconds(5));
  QObject::disconnect(c);
  if (!drawn) return QStringLiteral("not drawn");
  QDir().mkpath(QFileInfo(file).path());
  if (QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QString::number(window->winId()), file}) != 0)
    return QStringLiteral("import failed");
  return {};
}

// Stores the look and theme that windows read as they start, through a window of its own,
// and answers the folder the gallery's shots of that look go to ("product-dark", ...).
inline QString store_look(bool product, bool dark) {
  TestWindow setter;
  for (const auto& [key, value] :
       {std::pair{"vqk-classic-ui", product ? "" : "Y"}, std::pair{"theme", dark ? "dark" : "light"}}) {
    QFuture<void> f = setter.w->ffi().impl()->mainSetLocalOption(key, value);
    process_until([&] { return f.isFinished(); });
  }
  return QString(product ? "product" : "classic") + "-" + (dark ? "dark" : "light");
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

// Words a Chinese screen shows as they are: names, and terms that have no other form.
inline const QStringList& untranslated_words() {
  static const QStringList words = {
      "Quillon", "MCP", "AI", "ID", "IP", "IPv4", "IPv6", "LAN", "PIN", "FA", "AWDL", "Wi", "Fi", "AirDrop", "Mac",
      "macOS", "Windows", "Linux", "Android", "iOS", "Desktop", "Telegram", "QR", "JSON", "URL", "TCP", "UDP", "RDP", "CLI",
      "HTTP", "HTTPS", "SOCKS", "WebSocket", "mcp", "kb", "fps", "vm", "alice", "localhost"};
  return words;
}

// What a person would read as unfinished in a shown text: an argument left in braces, a
// translation key shown as it is, and words of the other language (English words on a
// Chinese screen, Chinese ones on an English screen); empty when
// none. `data` are the words of the scene's own data (names, IDs).
inline QString text_fault(const QString& text, bool zh, const QStringList& data = {}) {
  static const QRegularExpression braces(QStringLiteral("\\{[^{}]*\\}"));
  static const QRegularExpression key(QStringLiteral("^[A-Za-z0-9%{}]+([_-][A-Za-z0-9%{}]+)*[_-]tip$|^[a-z0-9]+(_[a-z0-9]+)+$"));
  // Words of letters only: "87mj76" is a password, not English.
  static const QRegularExpression word(QStringLiteral("[A-Za-z0-9']+"));
  static const QRegularExpression letters(QStringLiteral("^[A-Za-z][A-Za-z']+$"));
  if (braces.match(text).hasMatch()) return QStringLiteral("a placeholder");
  if (key.match(text.trimmed()).hasMatch()) return QStringLiteral("a key");
  static const QRegularExpression han(QStringLiteral("\\p{Han}"));
  if (!zh) return han.match(text).hasMatch() ? QStringLiteral("Chinese") : QString();
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const QString w = it.next().captured(0);
    if (!letters.match(w).hasMatch() || untranslated_words().contains(w)) continue;
    bool in_data = false;
    for (const QString& d : data)
      in_data = in_data || d.split(QRegularExpression(QStringLiteral("[^A-Za-z0-9']+"))).contains(w, Qt::CaseInsensitive);
    if (!in_data) return QStringLiteral("English");
  }
  return {};
}

// The texts the window shows (labels, fields and their hints; no password) that
// `text_fault` finds fault with, each as "fault: text".
inline QStringList shown_text_faults(QQuickWindow* window, bool zh, const QStringList& data = {}) {
  QStringList out;
  auto check = [&](const QString& text) {
    if (text.trimmed().isEmpty()) return;
    if (const QString why = text_fault(text, zh, data); !why.isEmpty() && !out.contains(why + ": " + text))
      out << why + ": " + text;
  };
  for (QQuickItem* i : all_items(window->contentItem())) {
    const bool text_item = i->inherits("QQuickText") || i->inherits("QQuickTextInput") || i->inherits("QQuickTextEdit");
    if (!text_item || !is_shown(i)) continue;
    if (i->property("echoMode").isValid() && i->property("echoMode").toInt() != 0) continue;
    check(i->property("text").toString());
    if (i->property("text").toString().isEmpty()) check(i->property("placeholderText").toString());
  }
  return out;
}

}  // namespace ui_core::testing
