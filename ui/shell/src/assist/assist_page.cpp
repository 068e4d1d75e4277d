/*
 * Backs the page where a user types a remote ID and starts a connection of a chosen kind. The text
 * comes from typing, from the last remote ID the core reports, or from a picked recent peer, and
 * all three pass through setText. Each action becomes a set of flags handed to go, which
 * normalises the ID, stores the view-only choice for desktop sessions and then calls the connect
 * function given at construction.
 */
#include "ui_shell/assist_page.hpp"

#include <QVariantMap>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"
#include "ui_peers/window_peers.hpp"
#include "ui_shell/device_page.hpp"

namespace ui_shell {

// Spaces are removed everywhere, but tabs and newlines only at the ends: "\t123 456\n" becomes
// "123456".
QString vqk_normalised_id(const QString& text) { return QString(text).remove(QLatin1Char(' ')).trimmed(); }

VqkAssistPage::VqkAssistPage(ui_core::WindowContext& w, ui_home::ConnectFn connect)
    : w_(w), connect_(std::move(connect)) {
  if (ui_peers::WindowPeers* peers = ui_peers::WindowPeers::of(w))
    recent_ = std::make_unique<ui_peers::PeerCardsView>(*peers, ui_peers::PeerTabIndex::recent);
  auto* impl = w.ffi().impl();
  // Without a core the page still works as a text field; the relay option and the last ID are
  // skipped.
  if (!impl) return;
  // The classic page's relay switch; this page never asks for forced relay.
  impl->mainSetLocalOption(ui_core::option_key(ui_core::local_keys::kVqkForceRelay), QString());
  bridge::when_done(
      impl->mainGetLastRemoteId(), this,
      [this](const QString& id) {
        // Typing that came first is kept.
        if (text_.isEmpty() && !id.isEmpty()) setText(id);
      },
      [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "last remote ID failed: {}", e.what()); });
}

VqkAssistPage::~VqkAssistPage() = default;

void VqkAssistPage::setText(const QString& text) {
  // Setting the same text again emits nothing, which stops a bound field from echoing changes back
  // and forth.
  if (text == text_) return;
  text_ = text;
  emit textChanged();
}

QVariantList VqkAssistPage::modes() const {
  return {vqk_action(w_, kFiles, "folder", "文件传输", "Files"), vqk_action(w_, kViewOnly, "eye", "观看模式", "View only"),
          vqk_action(w_, kTerminal, "code", "终端", "Terminal"),
          vqk_action(w_, kPortMapping, "arrows", "端口映射", "Port mapping"),
          vqk_action(w_, kCamera, "grid", "更多", "More")};
}

// Sets one flag per known key; an unknown key returns before go, so it can't start a plain desktop
// session by accident.
void VqkAssistPage::runMode(const QString& key) {
  GoFlags f;
  if (key == QLatin1String(kFiles))
    f.isFileTransfer = true;
  else if (key == QLatin1String(kViewOnly))
    f.viewOnly = true;
  else if (key == QLatin1String(kTerminal))
    f.isTerminal = true;
  else if (key == QLatin1String(kPortMapping))
    f.isTcpTunneling = true;
  else if (key == QLatin1String(kCamera))
    f.isViewCamera = true;
  else
    return;
  go(f);
}

void VqkAssistPage::select(const QString& peer_id) { setText(peer_id); }

void VqkAssistPage::go(GoFlags flags) {
  const QString id = vqk_normalised_id(text_);
  if (id.isEmpty()) {
    w_.showToast(w_.lt(QStringLiteral("请输入对方 ID"), QStringLiteral("Enter the remote ID")));
    return;
  }
  auto* impl = w_.ffi().impl();
  const bool desktop = !flags.isFileTransfer && !flags.isTerminal && !flags.isTcpTunneling && !flags.isViewCamera;
  // "Connect" clears a view-only setting an earlier "View only" left on that peer.
  if (desktop && impl)
    impl->mainSetPeerOption(id, ui_core::option_key(ui_core::peer_keys::kViewOnly), flags.viewOnly ? QStringLiteral("Y") : QString());
  // Comes after the option is stored, so view-only is saved even when no connect function was
  // given.
  if (!connect_) return;
  ui_core::ConnectArgs a;
  a.id = id;
  a.isFileTransfer = flags.isFileTransfer;
  a.isViewCamera = flags.isViewCamera;
  a.isTcpTunneling = flags.isTcpTunneling;
  a.isTerminal = flags.isTerminal;
  a.forceRelay = false;
  connect_(a);
}

}  // namespace ui_shell
