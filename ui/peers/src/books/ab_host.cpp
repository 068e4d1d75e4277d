// The books' and groups' host in a window: requests through the API gate to the window's
// HTTP service, the window's user, core and texts.
#include <QJsonObject>

#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/api_client.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/address_books.hpp"

namespace ui_peers {

namespace {

template <class Fut>
struct CoreAnswer;
template <class T>
struct CoreAnswer<QFuture<T>> {
  using type = T;
};

// An async call of the core; a missing core or a call that throws is a failed future.
template <class F>
auto guarded_async(bridge::CorvellaImpl* i, F f) -> decltype(f(*i)) {
  using R = typename CoreAnswer<decltype(f(*i))>::type;
  if (!i) return QtFuture::makeExceptionalFuture<R>(std::make_exception_ptr(std::runtime_error("the window has no core")));
  try {
    return f(*i);
  } catch (...) {
    return QtFuture::makeExceptionalFuture<R>(std::current_exception());
  }
}

}  // namespace

AbHost makeAbHost(ui_core::WindowContext& w) {
  using ui_abi::Op;
  auto impl = [&w] { return w.ffi().impl(); };
  auto user = [&w]() -> ui_models::UserModel& { return w.globalFFI()->model<ui_models::UserModel>(w); };
  auto call = [impl](Op, auto f) { return guarded_async(impl(), f); };
  AbHost h;
  h.send = [&w](const QString& path, ui_models::HttpMethod m, ui_models::HttpHeaders headers, std::optional<QString> body,
                qsizetype max) { return ui_models::apiRequest(w, path, m, std::move(headers), std::move(body), max); };
  h.accessToken = [&w] { return w.localOption(QStringLiteral("access_token")); };
  h.userName = [user] { return user().userNameText(); };
  h.networkError = [user] { return user().networkErrorText(); };
  h.abDisabled = [impl] {
    bridge::CorvellaImpl* i = impl();
    return i && bridge::call_guarded(Op::isDisableAb, [&] { return i->isDisableAb(); });
  };
  h.groupDisabled = [impl] {
    bridge::CorvellaImpl* i = impl();
    return i && bridge::call_guarded(Op::isDisableGroupPanel, [&] { return i->isDisableGroupPanel(); });
  };
  h.signOut = [user] { (void)user().reset(true); };
  h.translate = [&w](const QString& k) { return w.translate(k); };
  h.toast = [&w](const QString& t) { w.showToast(t); };
  h.localOption = [&w](const QString& k) { return w.localOption(k); };
  h.localUiOption = [impl](const QString& k) {
    bridge::CorvellaImpl* i = impl();
    return i ? bridge::call_guarded(Op::getLocalUiOption, [&] { return i->getLocalUiOption(k); }) : QString();
  };
  h.setLocalOption = [call](const QString& k, const QString& v) {
    return call(Op::mainSetLocalOption, [&](bridge::CorvellaImpl& i) { return i.mainSetLocalOption(k, v); });
  };
  h.customClient = [&w] { return w.isCustomClient(); };
  h.saveAb = [call](const QString& d) { return call(Op::mainSaveAb, [&](bridge::CorvellaImpl& i) { return i.mainSaveAb(d); }); };
  h.loadAb = [call] { return call(Op::mainLoadAb, [](bridge::CorvellaImpl& i) { return i.mainLoadAb(); }); };
  h.clearAb = [call] { return call(Op::mainClearAb, [](bridge::CorvellaImpl& i) { return i.mainClearAb(); }); };
  h.saveGroup = [call](const QString& d) {
    return call(Op::mainSaveGroup, [&](bridge::CorvellaImpl& i) { return i.mainSaveGroup(d); });
  };
  h.loadGroup = [call] { return call(Op::mainLoadGroup, [](bridge::CorvellaImpl& i) { return i.mainLoadGroup(); }); };
  h.clearGroup = [call] { return call(Op::mainClearGroup, [](bridge::CorvellaImpl& i) { return i.mainClearGroup(); }); };
  h.newStoredPeers = [call] {
    return call(Op::mainGetNewStoredPeers, [](bridge::CorvellaImpl& i) { return i.mainGetNewStoredPeers(); });
  };
  h.recentPeersForAb = [call](const QString& f) {
    return call(Op::mainLoadRecentPeersForAb, [&](bridge::CorvellaImpl& i) { return i.mainLoadRecentPeersForAb(f); });
  };
  h.peerExists = [call](const QString& id) {
    return call(Op::mainPeerExists, [&](bridge::CorvellaImpl& i) { return i.mainPeerExists(id); });
  };
  h.dispatch = [&w](const QString& name) { (void)w.ffi().tryHandle(QJsonObject{{"name", name}}); };
  return h;
}

}  // namespace ui_peers
