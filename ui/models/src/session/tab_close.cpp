/*
 * Finds the session behind a tab that is about to close and lets the window ask for a note on it.
 * The tab's bar type and key are turned into a registry tag, the tag into an FFI, and that
 * session's id and dialogs go to ask_note_on_close. Where a step finds nothing, the answer is a
 * finished future holding false.
 */
#include "ui_models/tab_close.hpp"

#include <algorithm>
#include <optional>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

namespace {

// The registry tag of the session a tab of this bar shows; none for bars without sessions.
std::optional<QString> tab_session_tag(ui_core::DesktopTabType type, const QString& key) {
  // There is no default case, so a compiler that checks switches over enums can point out a tab
  // type added later.
  switch (type) {
    case ui_core::DesktopTabType::remoteScreen:
      return FFI::tag(ConnType::defaultConn, key);
    case ui_core::DesktopTabType::viewCamera:
      return FFI::tag(ConnType::viewCamera, key);
    case ui_core::DesktopTabType::fileTransfer:
      return FFI::tag(ConnType::fileTransfer, key);
    case ui_core::DesktopTabType::portForward:
      return FFI::tag(ConnType::portForward, key);
    // Cutting at the last underscore keeps those in the peer's own id: "my_pc_3" gives "my_pc". A
    // key without one is used whole.
    case ui_core::DesktopTabType::terminal:
      // A terminal tab's key is the peer and the terminal's number; the peer's terminals
      // share one session.
      return FFI::tag(ConnType::terminal, key.left(key.lastIndexOf(QLatin1Char('_'))));
    case ui_core::DesktopTabType::main:
    case ui_core::DesktopTabType::cm:
    case ui_core::DesktopTabType::install:
      break;
  }
  return std::nullopt;
}

}  // namespace

QFuture<bool> desktopTryShowTabAuditDialogCloseCancelled(ui_core::WindowContext& w, const QString& key,
                                                        const ui_core::DesktopTabController& tabs) {
  auto failed = [](const std::string& why) {
    JVQ_WARN(kLogTarget, "Failed to show audit dialog: {}", why);
    return QtFuture::makeReadyFuture(false);
  };
  const auto& list = tabs.tabs();
  // The key must belong to this bar, because the bar's type decides which kind of session is
  // looked up.
  if (std::none_of(list.begin(), list.end(), [&](const ui_core::TabInfo& t) { return t.key == key; }))
    return failed("no tab " + ui_core::redact_for_log(key).toStdString());
  const std::optional<QString> tag = tab_session_tag(tabs.tabType(), key);
  // A bar without sessions and a tag the registry does not know both end as null here.
  std::shared_ptr<FFI> ffi = tag ? w.registry().find<FFI>(*tag).value_or(nullptr) : nullptr;
  if (!ffi) return failed("the tab " + ui_core::redact_for_log(key).toStdString() + " has no session");
  if (std::optional<QFuture<bool>> note = w.ask_note_on_close(ffi->session(), ffi->dialogs())) return *note;
  return QtFuture::makeReadyFuture(false);
}

}  // namespace ui_models
