/*
 * Builds the two cards of the printer tab: one for sending print jobs from this machine, one for
 * handling those that come in. Both are made anew from the core's answers and the stored options
 * at each rebuild, so a handler stores a value and rebuilds instead of patching rows. Installing
 * the printer takes a longer way: the button sends a request, and a global event later brings the
 * result, which either sets an error on the note or rebuilds the tab.
 */
#include "printer_tab.hpp"

#include <QPointer>

#include "../display/control_row.hpp"
#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/platform_ffi.hpp"
#include "corvella_impl.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/printing.hpp"
#include "ui_settings/settings_page.hpp"

namespace ui_settings {

using ui_abi::Op;

namespace {

// Used as spelled, both as the option's key and as the first part of the radio rows' object names.
const QString kAction = QStringLiteral("printer-incomming-job-action");
const QString kSelectedName = QStringLiteral("printer-selected-name");
const QString kAutoPrint = QStringLiteral("allow-printer-auto-print");

// Gives an empty text when there is no implementation. The callers compare with "true", so that
// counts as a no.
QString common(ui_core::WindowContext& w, const QString& key) {
  auto* impl = w.ffi().impl();
  return impl ? bridge::call_guarded(Op::mainGetCommonSync, [&] { return impl->mainGetCommonSync(key); }) : QString();
}

// The caller always gets a future it can wait on: a missing implementation or an exception thrown
// by the call itself gives a finished one. A failure inside the returned future is left to the
// caller.
QFuture<void> set_local(ui_core::WindowContext& w, const QString& key, const QString& value) {
  auto* impl = w.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  try {
    return impl->mainSetLocalOption(key, value);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "mainSetLocalOption failed: {}", e.what());
    return QtFuture::makeReadyFuture();
  }
}

}  // namespace

// The first obstacle wins: with no driver support the answer is unsupported, even if the app and
// the printer are both installed. The printer's own state counts only once the other two hold.
OutgoingPrinter outgoing_printer(bool driver_supported, bool app_installed, bool printer_installed) {
  if (!driver_supported) return OutgoingPrinter::unsupported;
  if (!app_installed) return OutgoingPrinter::needsInstalledApp;
  return printer_installed ? OutgoingPrinter::ready : OutgoingPrinter::notInstalled;
}

// Only a JSON true is success; a missing field or the text "true" is a failure. Without a msg the
// result holds an empty text, which still differs from nullopt, so callers must test the optional
// and not the text.
std::optional<QString> install_printer_failure(const QJsonObject& event) {
  const QJsonValue success = event.value(QStringLiteral("success"));
  if (success.isBool() && success.toBool()) return std::nullopt;
  return event.value(QStringLiteral("msg")).toString();
}

// The cards are built from this constructor's body, as build would not reach this class while the
// base is being constructed.
PrinterTabState::PrinterTabState(SettingsPageState& page) : SettingsTabState(page, false, QString()) { rebuild(); }

void PrinterTabState::build(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  outgoing(cards);
  incoming(cards);
}

void PrinterTabState::outgoing(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto& c = card(cards, QStringLiteral("outgoing"), QStringLiteral("Outgoing Print Jobs"));
  const QString app = window().appName();
  const auto state = outgoing_printer(common(window(), QStringLiteral("is-support-printer-driver")) == "true",
                                      page().flags().installed,
                                      common(window(), QStringLiteral("is-printer-installed")) == "true");
  // The app's name is put in braces inside the key: with an app called Foo the ready note asks for
  // printer-{Foo}-ready-tip.
  auto text = [&](const QString& key) { add_note(c, QStringLiteral("outgoingTip"), translate(key)); };
  switch (state) {
    case OutgoingPrinter::unsupported:
      text(QStringLiteral("printer-os-requirement-tip"));
      return;
    case OutgoingPrinter::needsInstalledApp:
      text(QStringLiteral("printer-requires-installed-{") + app + QStringLiteral("}-client-tip"));
      return;
    case OutgoingPrinter::ready:
      text(QStringLiteral("printer-{") + app + QStringLiteral("}-ready-tip"));
      return;
    // The only state that goes on to the event handler and the install button; the others end with
    // their note.
    case OutgoingPrinter::notInstalled:
      break;
  }
  // The answer of an installation comes as a global event; a later build's registration
  // replaces this one, and once the page is gone the handler does nothing.
  QPointer<PrinterTabState> self(this);
  window().ffi().registerEventHandler(
      kInstallEvent, kInstallEvent,
      [self](const QJsonObject& event) {
        if (self) self->installAnswered(event);
        return QtFuture::makeReadyFuture();
      },
      true);
  // The new note is given the current error, so a failure message survives a rebuild.
  tip_ = &add_note(c, QStringLiteral("outgoingTip"),
                   translate(QStringLiteral("printer-{") + app + QStringLiteral("}-not-installed-tip")), error_);
  c.add<ButtonRow>(
       translate(QStringLiteral("Install {") + app + QStringLiteral("} Printer")),
       [this] {
         // Clears the message of an earlier attempt before the new one starts.
         setError(QString());
         auto* impl = window().ffi().impl();
         if (impl)
           bridge::call_guarded(Op::mainSetCommon, [&] {
             return impl->mainSetCommon(QStringLiteral("install-printer"), QString());
           });
       },
       gate())
      .setObjectName(QStringLiteral("installPrinter"));
}

void PrinterTabState::setError(const QString& text) {
  // An unchanged text emits no signal.
  if (text == error_) return;
  error_ = text;
  if (tip_) tip_->setError(text);
  emit errorChanged();
}

void PrinterTabState::installAnswered(const QJsonObject& event) {
  // A failure keeps the cards and changes only the error text. Success rebuilds, which asks the
  // core again whether the printer is installed, so the event alone does not make the card say
  // ready.
  if (auto failure = install_printer_failure(event)) {
    JVQ_INFO(kLogTarget, "printer installation failed");
    setError(*failure);
    return;
  }
  rebuild();
}

void PrinterTabState::incoming(std::vector<std::unique_ptr<SettingsCard>>& cards) {
  auto& c = card(cards, QStringLiteral("incoming"), QStringLiteral("Incoming Print Jobs"));
  const ui_models::PrinterOptions o = ui_models::PrinterOptions::load(window());
  // The empty value is a real choice, the default printer, and its row's object name ends in the
  // bare colon. An action that matches none of the three leaves every radio off.
  for (const auto& [value, label] : std::vector<std::pair<QString, QString>>{
           {QStringLiteral("dismiss"), QStringLiteral("Dismiss")},
           {QString(), QStringLiteral("use-the-default-printer-tip")},
           {QStringLiteral("selected"), QStringLiteral("use-the-selected-printer-tip")}})
    c.add<RadioRow>(translate(label), o.action == value, [this, value] { onRadioChanged(value); }, gate())
        .setObjectName(kAction + ":" + value);
  // With no printers there is no list at all, though the radio for a selected printer stays.
  if (!o.printerNames.isEmpty()) {
    const bool selected = o.action == QLatin1String("selected");
    c.add<ComboRow>(
         QString(), o.printerNames, o.printerNames, o.printerName,
         [this](const QString& name) {
           // Rebuilds after failure as well, so the list goes back to the name that is stored.
           bridge::when_done(set_local(window(), kSelectedName, name), this, [this] { rebuild(); },
                             [this](const std::exception&) { rebuild(); });
         },
         selected, gate())
        .setObjectName(kSelectedName);
  }
  OptionCheckBox::Options auto_print;
  auto_print.isServer = false;
  // Auto print has no use while jobs are dismissed. It follows the radio because a change of
  // action rebuilds the card.
  auto_print.enabled = o.action != QLatin1String("dismiss");
  c.add<OptionCheckBox>(window(), translate(QStringLiteral("auto-print-tip")), kAutoPrint, std::move(auto_print), gate());
}

void PrinterTabState::onRadioChanged(const QString& action) {
  // The rebuild waits for the store to end; done earlier, it could load the old action and put the
  // radio back.
  bridge::when_done(set_local(window(), kAction, action), this, [this] { rebuild(); },
                    [this](const std::exception&) { rebuild(); });
}

std::unique_ptr<QObject> make_printer_tab(SettingsPageState& page) { return std::make_unique<PrinterTabState>(page); }

}  // namespace ui_settings
