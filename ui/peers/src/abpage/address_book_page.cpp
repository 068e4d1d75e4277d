#include "ui_peers/address_book_page.hpp"

#include <QQuickItem>
#include <QUrl>

#include <algorithm>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/address_book_dialogs.hpp"
#include "ui_peers/address_book_tag.hpp"
#include "ui_peers/address_books.hpp"
#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_entry_divider.hpp"
#include "ui_remote/menu_entry_switch.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/show_menu.hpp"

namespace ui_peers {

namespace {

const QString kCurrentAbOption = QStringLiteral("current-ab-name");

}  // namespace

ui_core::ObservableBool& hideAbTagsPanel() {
  static ui_core::ObservableBool flag(false);
  return flag;
}

AbPageState abPageState(bool signedIn, const QString& networkError) {
  if (!signedIn) return AbPageState::signedOut;
  if (!networkError.isEmpty()) return AbPageState::networkError;
  return AbPageState::body;
}

std::vector<AbBookItem> abBookItems(const QStringList& names, const Translate& translatedName) {
  QStringList rest = names;
  const bool personal = rest.removeAll(kPersonalAbName) > 0;
  std::stable_sort(rest.begin(), rest.end(),
                   [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  std::vector<AbBookItem> out;
  auto item = [&](const QString& n) { return AbBookItem{n, translatedName ? translatedName(n) : n, false}; };
  if (personal) {
    out.push_back(item(kPersonalAbName));
    if (!rest.isEmpty()) out.push_back(AbBookItem{{}, {}, true});
  }
  for (const QString& n : rest) out.push_back(item(n));
  return out;
}

std::vector<AbBookItem> searchBookItems(const std::vector<AbBookItem>& items, const QString& text) {
  if (text.isEmpty()) return items;
  const QString needle = text.toLower();
  std::vector<AbBookItem> out;
  for (const AbBookItem& i : items)
    if (!i.divider && i.name.toLower().contains(needle)) out.push_back(i);
  return out;
}

QStringList abTagNames(const QStringList& tags, bool sortTags) {
  QStringList out = tags;
  if (sortTags) std::sort(out.begin(), out.end());
  out.prepend(AbAccess::kUntagged);
  return out;
}

std::vector<AbTagMenuEntry> abTagMenuEntries(bool canWrite, bool legacy) {
  using E = AbTagMenuEntry;
  std::vector<E> out;
  if (canWrite) out.insert(out.end(), {E::addId, E::addTag});
  out.push_back(E::unselectAll);
  if (legacy) out.push_back(E::sortTags);
  if (canWrite) out.push_back(E::syncRecent);
  out.push_back(E::filterIntersection);
  if (canWrite && !legacy) out.insert(out.end(), {E::divider, E::webConsole});
  return out;
}

std::vector<AbPermissionIcon> abPermissions(bool legacy, bool personal, int rule, const QString& owner,
                                            const Translate& translate) {
  std::vector<AbPermissionIcon> out;
  if (legacy) return out;
  if (personal) {
    out.push_back({QStringLiteral("personal"), translate(QStringLiteral("Personal"))});
    return out;
  }
  static constexpr const char* kIcons[] = {"read", "write", "full"};
  if (rule >= 1 && rule <= 3) out.push_back({QString::fromLatin1(kIcons[rule - 1]), ShareRule::desc(rule, translate)});
  if (!owner.isEmpty())
    out.push_back({QStringLiteral("owner"), translate(translate(QStringLiteral("Owner")) + QStringLiteral(": ") + owner)});
  return out;
}

void AbPageBanner::set(bool loading, const QString& text) {
  const bool shown = !loading && !text.isEmpty();
  if (shown == shown_ && text == text_) return;
  shown_ = shown;
  text_ = text;
  emit changed();
}

AddressBookPage::AddressBookPage(AbModel& model, ui_core::WindowContext& w)
    : model_(model),
      w_(w),
      pull_banner_([this] { model_.clearPullErrors(); }),
      push_banner_([this] { model_.currentAbPushError().set(QString()); }) {
  auto later = [this] { refresh(); };
  for (ui_core::ObservableText* o : {&model.currentNameValue, &model.listPullError})
    connect(o, &ui_core::ObservableText::changed, this, later);
  for (ui_core::ObservableBool* o : {&model.legacyMode, &model.sortTags, &hideAbTagsPanel()})
    connect(o, &ui_core::ObservableBool::changed, this, later);
  connect(&model, &AbAccess::peersUpdated, this, later);
  connect(&model, &AbModel::selectedTagsChanged, this, later);
  if (ui_core::FFI* global = w.globalFFI())
    connect(&global->model<ui_models::UserModel>(w), &ui_models::UserModel::changed, this, later);
  follow();
}

AddressBookPage::~AddressBookPage() = default;

QString AddressBookPage::tr(const QString& key) const { return w_.translate(key); }

// The current book may be another object after a list pull or a cache load: its flags are
// followed afresh.
void AddressBookPage::follow() {
  BaseAb* now = &model_.current();
  if (watched_ != now) {
    for (const QMetaObject::Connection& c : watch_) disconnect(c);
    watched_ = now;
    auto later = [this] { refresh(); };
    watch_ = {connect(&now->abLoading, &ui_core::ObservableBool::changed, this, later),
              connect(&now->pullError, &ui_core::ObservableText::changed, this, later),
              connect(&now->pushError, &ui_core::ObservableText::changed, this, later),
              connect(now, &BaseAb::peersChanged, this, later)};
  }
  const bool loading = model_.currentAbLoading();
  pull_banner_.set(loading, model_.abPullError());
  push_banner_.set(loading, model_.currentAbPushError().value());
  emit changed();
}

// Several values change in one step of the model: the page follows once after it.
void AddressBookPage::refresh() {
  if (refresh_queued_) return;
  refresh_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        refresh_queued_ = false;
        follow();
      },
      Qt::QueuedConnection);
}

AbPageState AddressBookPage::pageState() const {
  return abPageState(!model_.host().userName().isEmpty(), model_.host().networkError());
}

QString AddressBookPage::pageStateText() const {
  switch (pageState()) {
    case AbPageState::signedOut: return QStringLiteral("signedOut");
    case AbPageState::networkError: return QStringLiteral("networkError");
    case AbPageState::body: break;
  }
  return QStringLiteral("body");
}

QObject* AddressBookPage::user() const {
  ui_core::FFI* global = w_.globalFFI();
  return global ? &global->model<ui_models::UserModel>(w_) : nullptr;
}

bool AddressBookPage::loadingBar() { return model_.currentAbLoading() && model_.currentAbEmpty(); }

bool AddressBookPage::selectorShown() {
  return !model_.legacyMode.value() && model_.addressBookNames().contains(model_.currentName());
}

bool AddressBookPage::selectorFixed() { return w_.isOptionFixed(kCurrentAbOption); }

QString AddressBookPage::selectorLabel() { return model_.translatedName(model_.currentName()); }

QString AddressBookPage::selectorName() const { return model_.currentName(); }

QVariantList AddressBookPage::bookItems(const QString& search) {
  QVariantList out;
  const auto all = abBookItems(model_.addressBookNames(), [this](const QString& n) { return model_.translatedName(n); });
  for (const AbBookItem& i : searchBookItems(all, search))
    out << QVariantMap{{"name", i.name}, {"label", i.label}, {"divider", i.divider}};
  return out;
}

void AddressBookPage::chooseBook(const QString& name) {
  if (selectorFixed() || !model_.book(name)) return;
  (void)model_.setCurrentName(name);
  if (bridge::CorvellaImpl* impl = w_.ffi().impl())
    bridge::when_done(impl->setLocalUiOption(kCurrentAbOption, name), this, [] {},
                      [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "store current-ab-name: {}", e.what()); });
}

void AddressBookPage::login() { (void)ui_core::loginDialog(w_); }

QVariantList AddressBookPage::tagChips() {
  BaseAb& b = model_.current();
  return abTagChips(model_, abTagNames(b.tags, model_.sortTags.value()), b.selectedTags, b.canWrite(),
                    [this](const QString& k) { return tr(k); });
}

void AddressBookPage::tapTag(const QString& name) { model_.setSelectedTags(toggledTag(model_.selectedTags(), name)); }

QVariantList AddressBookPage::permissions() {
  BaseAb& b = model_.current();
  const auto* ab = dynamic_cast<const Ab*>(&b);
  QVariantList out;
  for (const AbPermissionIcon& i :
       abPermissions(model_.legacyMode.value(), b.isPersonal(), ab ? ab->sharedProfile.rule : 0,
                     ab ? ab->sharedProfile.owner : QString(), [this](const QString& k) { return tr(k); }))
    out << QVariantMap{{"icon", i.icon}, {"tip", i.tip}};
  return out;
}

std::vector<AbTagMenuEntry> AddressBookPage::tagMenu() {
  return abTagMenuEntries(model_.current().canWrite(), model_.legacyMode.value());
}

void AddressBookPage::unselectAllTags() { model_.unsetSelectedTags(); }

QString AddressBookPage::switchKey(AbTagMenuEntry entry) const {
  switch (entry) {
    case AbTagMenuEntry::sortTags: return QStringLiteral("sync-ab-tags");
    case AbTagMenuEntry::syncRecent: return QStringLiteral("sync-ab-with-recent-sessions");
    case AbTagMenuEntry::filterIntersection: return QStringLiteral("filter-ab-by-intersection");
    default: return {};
  }
}

QFuture<bool> AddressBookPage::switchValue(AbTagMenuEntry entry) {
  const AbHost& h = model_.host();
  return QtFuture::makeReadyFuture(h.localOption && h.localOption(switchKey(entry)) == u"Y");
}

void AddressBookPage::setSwitch(AbTagMenuEntry entry, bool on) {
  if (entry == AbTagMenuEntry::syncRecent) {
    (void)model_.setShouldAsync(on);
    return;
  }
  const AbHost& h = model_.host();
  if (h.setLocalOption)
    (void)h.setLocalOption(switchKey(entry), AbModel::switchValue(on, h.customClient && h.customClient()));
  if (entry == AbTagMenuEntry::sortTags) model_.sortTags.set(on);
  else model_.filterByIntersection.set(on);
}

void AddressBookPage::openWebConsole() {
  bridge::CorvellaImpl* impl = w_.ffi().impl();
  if (!impl) return;
  bridge::when_done(
      impl->mainGetApiServer(), this,
      [this](const QString& server) {
        // Only a web address goes to the browser: the core's text names no other program.
        const QUrl url(server, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()) {
          JVQ_DEBUG(kLogTarget, "web console: not a web address");
          return;
        }
        w_.services().urls.open(url);
      },
      [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "web console: {}", e.what()); });
}

void AddressBookPage::showTagMenu(QQuickItem* item, QPointF at) {
  if (!item) return;
  QPointer<AddressBookPage> self(this);
  ui_remote::MenuEntryBase::Options dismiss;
  dismiss.dismissOnClicked = true;
  ui_remote::MenuEntries entries;
  for (AbTagMenuEntry e : tagMenu()) {
    auto button = [&](const char* label, std::function<void(AddressBookPage&)> run) {
      entries.push_back(ui_remote::MenuEntryButton::text(
          tr(QString::fromLatin1(label)),
          [self, run] {
            if (self) run(*self);
          },
          dismiss));
    };
    auto toggle = [&](const char* label) {
      ui_remote::MenuEntryBase::Options o = dismiss;
      o.enabled = std::make_shared<ui_core::ObservableBool>(!w_.isOptionFixed(switchKey(e)));
      entries.push_back(std::make_shared<ui_remote::MenuEntrySwitch>(
          [self, e] { return self ? self->switchValue(e) : QtFuture::makeReadyFuture(false); },
          [self, e](bool on) {
            if (self) self->setSwitch(e, on);
            return QtFuture::makeReadyFuture();
          },
          tr(QString::fromLatin1(label)), o));
    };
    switch (e) {
      case AbTagMenuEntry::addId: button("Add ID", [](AddressBookPage& p) { p.addIdToCurrentAb(); }); break;
      case AbTagMenuEntry::addTag: button("Add Tag", [](AddressBookPage& p) { p.abAddTag(); }); break;
      case AbTagMenuEntry::unselectAll:
        button("Unselect all tags", [](AddressBookPage& p) { p.unselectAllTags(); });
        break;
      case AbTagMenuEntry::sortTags: toggle("Sort tags"); break;
      case AbTagMenuEntry::syncRecent: toggle("Sync with recent sessions"); break;
      case AbTagMenuEntry::filterIntersection: toggle("Filter by intersection"); break;
      case AbTagMenuEntry::divider: entries.push_back(std::make_shared<ui_remote::MenuEntryDivider>()); break;
      case AbTagMenuEntry::webConsole:
        button("ab_web_console_tip", [](AddressBookPage& p) { p.openWebConsole(); });
        break;
    }
  }
  showAbMenu(w_, *item, entries, at);
}

void AddressBookPage::showChipMenu(const QString& name, QQuickItem* item, QPointF at) {
  if (!item || name == AbAccess::kUntagged || !model_.current().canWrite()) return;
  showAbMenu(w_, *item, tagChipMenu(w_, model_, name), at);
}

void AddressBookPage::addIdToCurrentAb() { ui_peers::addIdToCurrentAb(w_, model_); }

void AddressBookPage::abAddTag() { ui_peers::abAddTag(w_, model_); }

}  // namespace ui_peers
