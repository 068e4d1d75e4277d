#include "ui_home/connection_page.hpp"

#include <algorithm>

#include <QHash>
#include <QPointer>
#include <QRegularExpression>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"

namespace ui_home {
namespace {

const QString kForceRelayOption = ui_core::option_key(ui_core::local_keys::kVqkForceRelay);

}  // namespace

double candidateListMaxHeight(int n) {
  double h = 50.0 * n;
  if (n == 1) h = 52;
  if (n == 3) h = 146;
  if (n == 4) h = 193;
  return std::clamp(h, 0.0, 200.0);
}

bool looksLikeAddress(const QString& text) {
  static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}(:\\d+)?$"));
  return ipv4.match(text).hasMatch() || text.contains(QLatin1Char(':'));
}

int PeerCandidates::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(peers_.size());
}

QVariant PeerCandidates::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ui_core::Peer& p = peers_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case IdRole: return p.id;
    case FormattedIdRole: return ui_core::format_id(p.id);
    case AliasRole: return p.alias;
    case UsernameRole: return p.username;
    case HostnameRole: return p.hostname;
    case PlatformRole: return p.platform;
    case OnlineRole: return p.online;
    case TagsRole: return p.tags;
    case PlaceholderRole: return placeholder_;
    default: return {};
  }
}

QHash<int, QByteArray> PeerCandidates::roleNames() const {
  return {{IdRole, "peerId"},         {FormattedIdRole, "formattedId"}, {AliasRole, "alias"},
          {UsernameRole, "username"}, {HostnameRole, "hostname"},       {PlatformRole, "platform"},
          {OnlineRole, "online"},     {TagsRole, "tags"},               {PlaceholderRole, "placeholder"}};
}

void PeerCandidates::set(std::vector<ui_core::Peer> peers, bool placeholder) {
  beginResetModel();
  peers_ = std::move(peers);
  placeholder_ = placeholder;
  endResetModel();
}

QString ConnectionPage::title() const { return w_.translate(QStringLiteral("Control Remote Desktop")); }
QString ConnectionPage::titleTip() const { return w_.translate(QStringLiteral("id_input_tip")); }
QString ConnectionPage::hint() const { return w_.translate(QStringLiteral("Enter Remote ID")); }
QString ConnectionPage::connectLabel() const { return w_.translate(QStringLiteral("Connect")); }
QVariantList ConnectionPage::kindEntries() const {
  return {w_.translate(QStringLiteral("Transfer file")), w_.translate(QStringLiteral("View camera")),
          w_.translate(QStringLiteral("Terminal")) + QStringLiteral(" (beta)"),
          w_.translate(QStringLiteral("TCP tunneling"))};
}

ConnectionPage::ConnectionPage(ui_core::WindowContext& w, ConnectFn connect,
                               std::unique_ptr<ui_core::AllPeersLoader> loader)
    : w_(w),
      connect_(std::move(connect)),
      loader_(loader ? std::move(loader) : std::make_unique<ui_core::NoPeersLoader>()),
      id_(std::make_shared<ui_core::IDTextEditingController>()) {
  auto* impl = w_.ffi().impl();
  if (impl) {
    force_relay_ = bridge::call_guarded(ui_abi::Op::mainGetLocalOption, [&] {
                     return impl->mainGetLocalOption(kForceRelayOption);
                   }) == QLatin1String("Y");
    show_online_status_ =
        !bridge::call_guarded(ui_abi::Op::isOutgoingOnly, [&] { return impl->isOutgoingOnly(); });
  }
  QObject::connect(id_.get(), &ui_core::IDTextEditingController::changed, this, &ConnectionPage::changed);
  // The list follows the loader: a new merge re-indexes it (the next keystroke searches
  // the new list), and online marks of the rows shown are refreshed at once.
  loader_->init([this] {
    index_.reset(loader_->peers());
    if (candidates_.placeholder() || candidates_.rowCount() == 0) return;
    QHash<QString, bool> online;
    for (const ui_core::Peer& p : loader_->peers()) online.insert(p.id, p.online);
    std::vector<ui_core::Peer> shown = candidates_.peers();
    bool any = false;
    for (ui_core::Peer& p : shown)
      if (auto it = online.constFind(p.id); it != online.constEnd() && *it != p.online) {
        p.online = *it;
        any = true;
      }
    if (!any) return;
    candidates_.set(std::move(shown), false);
    emit candidatesChanged();
  });
  index_.reset(loader_->peers());
  w_.registry().put(id_, QString());
}

ConnectionPage::~ConnectionPage() {
  loader_->clear();
  // Only our own controller leaves the registry: a later page may have put its own.
  auto mine = w_.registry().find<ui_core::IDTextEditingController>(QString());
  if (mine && mine->get() == id_.get()) w_.registry().remove<ui_core::IDTextEditingController>(QString());
}

QVariantList ConnectionPage::relaySegments() const {
  // Through the table: its Chinese texts are the toggle's own, an English screen reads English.
  return {QVariantMap{{QStringLiteral("label"), w_.translate(QStringLiteral("Direct"))},
                      {QStringLiteral("relay"), false},
                      {QStringLiteral("tip"), w_.translate(QStringLiteral("direct-connection-tip"))}},
          QVariantMap{{QStringLiteral("label"), w_.translate(QStringLiteral("Relay"))},
                      {QStringLiteral("relay"), true},
                      {QStringLiteral("tip"), w_.translate(QStringLiteral("relay-connection-tip"))}}};
}

void ConnectionPage::edited(const QString& text, int caret) {
  id_->edited(text, caret);
  typed_ = text;
  recompute();
}

void ConnectionPage::recompute() {
  if (typed_.isEmpty()) {
    candidates_.set({}, false);
  } else if (!loader_->peers().empty() || loader_->isLoaded()) {
    const std::vector<int> rows = index_.match(ui_core::peerSearchQuery(typed_));
    std::vector<ui_core::Peer> found;
    found.reserve(rows.size());
    for (int i : rows) found.push_back(loader_->peers()[static_cast<std::size_t>(i)]);
    candidates_.set(std::move(found), false);
    loader_->queryOnlines(candidates_.peers());
  } else {
    // One empty row, only so that the list opens to show its spinner.
    candidates_.set({ui_core::Peer{}}, true);
  }
  emit candidatesChanged();
}

void ConnectionPage::setFieldFocused(bool focused) {
  if (focused == focused_) return;
  focused_ = focused;
  emit changed();
  if (!focused) return;
  if (!loader_->isLoaded() && !loader_->isLoading()) loader_->getAllPeers();
}

void ConnectionPage::selectCandidate(int row) {
  if (candidates_.placeholder() || row < 0 || row >= candidates_.rowCount()) return;
  id_->setId(candidates_.peers()[static_cast<std::size_t>(row)].id);
  emit unfocusField();
}

void ConnectionPage::setForceRelay(bool relay) {
  if (relay != force_relay_) {
    force_relay_ = relay;
    emit changed();
  }
  if (auto* impl = w_.ffi().impl())
    bridge::call_guarded(ui_abi::Op::mainSetLocalOption, [&] {
      return impl->mainSetLocalOption(kForceRelayOption, relay ? QStringLiteral("Y") : QString());
    });
}

void ConnectionPage::openMenu() {
  if (menu_open_) return;
  menu_open_ = true;
  emit changed();
}

void ConnectionPage::closeMenu(int kind) {
  if (menu_open_) {
    menu_open_ = false;
    emit changed();
  }
  if (kind > Desktop && kind <= TcpTunneling) onConnect(kind);
}

void ConnectionPage::onConnect(int kind) {
  ui_core::ConnectArgs r;
  r.id = ui_core::trim_id(id_->text());
  if (force_relay_ && looksLikeAddress(r.id)) {
    // A relay reaches a peer by its ID only.
    w_.showToast(w_.translate(QStringLiteral("relay-needs-id-tip")));
    return;
  }
  r.isFileTransfer = kind == FileTransfer;
  r.isViewCamera = kind == ViewCamera;
  r.isTerminal = kind == Terminal;
  r.isTcpTunneling = kind == TcpTunneling;
  r.forceRelay = force_relay_;
  if (!connect_) return;
  connect_(r).onFailed([](const std::exception& e) {
    JVQ_WARN(kLogTarget, "connect failed: {}", e.what());
  });
}

void ConnectionPage::afterFirstFrame() {
  if (!id_->text().isEmpty()) return;
  auto* impl = w_.ffi().impl();
  if (!impl) return;
  QPointer<ConnectionPage> self(this);
  bridge::call_guarded(ui_abi::Op::mainGetLastRemoteId, [&] { return impl->mainGetLastRemoteId(); })
      .then([self](const QString& last) {
        if (!self || !self->id_->text().isEmpty()) return;
        if (last != ui_core::trim_id(self->id_->text())) self->id_->setId(last);
      });
}

void ConnectionPage::windowClosing() {
  if (auto* impl = w_.ffi().impl())
    bridge::call_guarded(ui_abi::Op::mainOnMainWindowClose, [&] { return impl->mainOnMainWindowClose(); });
}

}  // namespace ui_home
