// The accessible-devices page's rules: its screens, the left list with its labels and
// taps, and the peer filter over the window's GroupModel.
#include "ui_peers/my_group.hpp"

#include <QColor>
#include <QTextBoundaryFinder>

#include <map>

#include "ui_core/common_widgets.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/window_peers.hpp"

namespace ui_peers {

namespace {

bool user_matches(const ui_models::UserPayload& u, const QString& lowered) {
  return u.name.toLower().contains(lowered) || u.displayNameOrName().toLower().contains(lowered);
}

// The banner reads the model's own observables; the page lives no longer than the model.
template <class T>
std::shared_ptr<T> borrowed(T& t) {
  return std::shared_ptr<T>(std::shared_ptr<void>(), &t);
}

}  // namespace

QString myGroupInitial(const QString& label) {
  if (label.isEmpty()) return QStringLiteral("?");
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, label);
  const qsizetype end = graphemes.toNextBoundary();
  return label.left(end > 0 ? end : label.size()).toUpper();
}

std::vector<MyGroupItem> myGroupItems(const GroupModel& groups, const QString& signedInUser) {
  const QString t = groups.searchAccessibleItemNameText.value().toLower();
  const QString& chosen = groups.selectedAccessibleItemName.value();
  const bool group_chosen = groups.isSelectedDeviceGroup.value();
  std::vector<MyGroupItem> out;
  for (const DeviceGroupPayload& g : groups.deviceGroups) {
    if (!t.isEmpty() && !g.name.toLower().contains(t)) continue;
    MyGroupItem item;
    item.group = true;
    item.name = item.label = g.name;
    item.highlighted = group_chosen && !chosen.isEmpty() && chosen == g.name;
    out.push_back(std::move(item));
  }
  std::vector<const ui_models::UserPayload*> shown;
  std::map<QString, int> same_label;
  for (const ui_models::UserPayload& u : groups.users) {
    if (!t.isEmpty() && !user_matches(u, t)) continue;
    shown.push_back(&u);
    ++same_label[u.displayNameOrName()];
  }
  for (const ui_models::UserPayload* u : shown) {
    MyGroupItem item;
    item.name = u->name;
    item.label = u->displayNameOrName();
    if (same_label[item.label] > 1 && !u->displayName.trimmed().isEmpty())
      item.label = u->displayName + QStringLiteral(" (@") + u->name + QLatin1Char(')');
    item.initial = myGroupInitial(item.label);
    item.me = u->name == signedInUser;
    item.highlighted = !group_chosen && !chosen.isEmpty() && chosen == u->name;
    out.push_back(std::move(item));
  }
  return out;
}

void tapMyGroupDeviceGroup(GroupModel& groups, const QString& name) {
  groups.isSelectedDeviceGroup.set(true);
  groups.selectedAccessibleItemName.set(groups.selectedAccessibleItemName.value() == name ? QString() : name);
}

void tapMyGroupUser(GroupModel& groups, const QString& name) {
  groups.isSelectedDeviceGroup.set(false);
  groups.selectedAccessibleItemName.set(groups.selectedAccessibleItemName.value() == name ? QString() : name);
}

void setMyGroupSearch(GroupModel& groups, const QString& text) {
  groups.searchAccessibleItemNameText.set(text);
  groups.selectedAccessibleItemName.set(QString());
}

bool MyGroupPeerView::filter(const GroupModel& groups, const Peer& peer) {
  const QString& search = groups.searchAccessibleItemNameText.value();
  if (!search.isEmpty()) {
    const QString t = search.toLower();
    const bool owner = std::any_of(groups.users.begin(), groups.users.end(), [&](const auto& u) {
      return u.name == peer.loginName && user_matches(u, t);
    });
    const bool group = peer.device_group_name.toLower().contains(t) &&
                       std::any_of(groups.deviceGroups.begin(), groups.deviceGroups.end(),
                                   [&](const DeviceGroupPayload& g) { return g.name == peer.device_group_name; });
    if (!owner && !group) return false;
  }
  const QString& chosen = groups.selectedAccessibleItemName.value();
  if (!chosen.isEmpty())
    return chosen == (groups.isSelectedDeviceGroup.value() ? peer.device_group_name : peer.loginName);
  return true;
}

MyGroupPeerView::MyGroupPeerView(WindowPeers& peers)
    : PeerCardsView(peers, PeerTabIndex::group,
                    [groups = &peers.groupModel()](const Peer& p) { return filter(*groups, p); }) {
  GroupModel& g = peers.groupModel();
  auto again = [this] { view().refilter(); };
  connect(&g.searchAccessibleItemNameText, &ui_core::ObservableText::changed, this, again);
  connect(&g.selectedAccessibleItemName, &ui_core::ObservableText::changed, this, again);
  connect(&g.isSelectedDeviceGroup, &ui_core::ObservableBool::changed, this, again);
  // The users and groups the filter reads, and peers read from the cache.
  connect(&g, &GroupAccess::peersUpdated, this, again);
}

MyGroupPage::MyGroupPage(WindowPeers& peers, ui_core::WindowContext& w)
    : groups_(peers.groupModel()), w_(w), view_(std::make_unique<MyGroupPeerView>(peers)) {
  for (const char* key : {"Login", "Search", "Me"}) texts_.insert(QLatin1String(key), w.translate(QLatin1String(key)));
  banner_ = std::make_unique<ui_core::ErrorBanner>(
      [self = QPointer<MyGroupPage>(this)] {
        if (self) self->groups_.loadError.set(QString());
      },
      borrowed(groups_.loadError), borrowed(groups_.loading), [&w](const QString& text) { return w.translate(text); });
  for (const ui_core::ObservableText* o :
       {&groups_.loadError, &groups_.selectedAccessibleItemName, &groups_.searchAccessibleItemNameText})
    connect(o, &ui_core::ObservableText::changed, this, &MyGroupPage::changed);
  for (const ui_core::ObservableBool* o : {&groups_.loading, &groups_.isSelectedDeviceGroup})
    connect(o, &ui_core::ObservableBool::changed, this, &MyGroupPage::changed);
  connect(&groups_, &GroupAccess::peersUpdated, this, &MyGroupPage::changed);
  auto& user = w.globalFFI()->model<ui_models::UserModel>(w);
  for (const ui_core::ObservableText* o : {&user.userName, &user.networkError})
    connect(o, &ui_core::ObservableText::changed, this, &MyGroupPage::changed);
  connect(&w.theme(), &ui_core::Theme::changed, this, &MyGroupPage::changed);
}

MyGroupPage::~MyGroupPage() = default;

QString MyGroupPage::signedInUser() const {
  return w_.globalFFI()->model<ui_models::UserModel>(w_).userNameText();
}

QString MyGroupPage::screen() const {
  const auto& user = w_.globalFFI()->model<ui_models::UserModel>(w_);
  if (!user.isLogin()) return QStringLiteral("login");
  if (!user.networkErrorText().isEmpty()) return QStringLiteral("networkError");
  if (groups_.loading.value() && groups_.deviceGroups.empty() && groups_.users.empty() && groups_.peerList.empty())
    return QStringLiteral("loading");
  return QStringLiteral("groups");
}

QVariantList MyGroupPage::items() const {
  QVariantList out;
  for (const MyGroupItem& i : myGroupItems(groups_, signedInUser())) {
    QVariantMap row{{"kind", i.group ? QStringLiteral("group") : QStringLiteral("user")},
                    {"name", i.name},
                    {"label", i.label},
                    {"me", i.me},
                    {"highlighted", i.highlighted}};
    if (!i.group) {
      row.insert("initial", i.initial);
      row.insert("avatar", QColor::fromRgba(ui_core::str2color(i.name, kAvatarAlpha)));
    }
    out << row;
  }
  return out;
}

QObject* MyGroupPage::banner() const { return banner_.get(); }

QObject* MyGroupPage::user() const { return &w_.globalFFI()->model<ui_models::UserModel>(w_); }

QVariantMap MyGroupPage::colors() const {
  const ui_core::ColorThemeExtension& e = w_.theme().extension();
  return {{"highlight", QColor::fromRgba(e.colours[ui_core::ColorThemeExtension::selectedBackground])},
          {"me", QColor::fromRgba(e.colours[ui_core::ColorThemeExtension::selfTag])},
          {"group", QColor::fromRgba(kGroupGlyphColor)}};
}

void MyGroupPage::login() { (void)ui_core::loginDialog(w_); }

}  // namespace ui_peers
