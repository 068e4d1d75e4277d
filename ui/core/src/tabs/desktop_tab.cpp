#include "ui_core/desktop_tab.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"

namespace ui_core {

QString getDesktopTabLabel(const QString& id, const QString& alias, const QString& peer_record) {
  const QString label = alias.isEmpty() ? id : alias;
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(peer_record.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    JVQ_WARN(kLogTarget, "Failed to get hostname: {}",
             err.error != QJsonParseError::NoError ? err.errorString().toStdString()
                                                   : std::string("no peer record"));
    return label;
  }
  const QJsonValue hostname = doc.object().value(QLatin1String("info")).toObject().value(
      QLatin1String("hostname"));
  if (!hostname.isString() || hostname.toString().isEmpty()) return label;
  const QString host = hostname.toString();
  if (label.toLower().contains(host.toLower())) return label;
  return label + QLatin1Char('@') + host;
}

void RightMenu::show(std::vector<MenuEntry> entries, QPointF position) {
  entries_ = std::move(entries);
  position_ = position;
  open_ = true;
  ++generation_;
  auto_close_ = timers_.single_shot(kCloseAfterMs, [this] { close(); });
  emit changed();
}

QVariantList RightMenu::entries() const {
  QVariantList out;
  for (const MenuEntry& e : entries_)
    out.push_back(QVariantMap{{QStringLiteral("text"), e.text}, {QStringLiteral("enabled"), e.enabled}});
  return out;
}

void RightMenu::choose(int index) {
  if (!open_ || index < 0 || index >= static_cast<int>(entries_.size())) return;
  const MenuEntry& e = entries_[static_cast<std::size_t>(index)];
  if (!e.enabled) return;
  // The action may show another menu: this one is closed first.
  auto action = e.onTap;
  close();
  if (action) action();
}

void RightMenu::close() {
  auto_close_.reset();
  if (!open_) return;
  open_ = false;
  entries_.clear();
  emit changed();
}

RightMenu& rightMenuOf(WindowContext& w) { return w.globalFFI()->model<RightMenu>(w.timers()); }

void showRightMenu(WindowContext& w, const std::function<std::vector<MenuEntry>(std::function<void()> close)>& builder,
                   QPointF position) {
  if (!w.globalFFI()) return;
  RightMenu& menu = rightMenuOf(w);
  QPointer<RightMenu> guard(&menu);
  const std::uint64_t next = menu.generation() + 1;
  std::vector<MenuEntry> entries = builder([guard, next] {
    if (guard && guard->generation() == next) guard->close();
  });
  menu.show(std::move(entries), position);
}

bool toggleMaximize(WindowController& window) {
  if (window.isMaximized()) {
    window.unmaximize();
    return false;
  }
  window.maximize();
  return true;
}

void startDragging(WindowController& window) { window.startDragging(); }

void setMovable(WindowController& window) { window.setMovable(false); }

QString tablabelGetter(WindowContext& w, const QString& id) {
  auto* impl = w.ffi().impl();
  if (!impl) return getDesktopTabLabel(id, QString(), QString());
  const QString alias = bridge::call_guarded(ui_abi::Op::mainGetPeerOptionSync, [&] {
    return impl->mainGetPeerOptionSync(id, ui_core::option_key(ui_core::peer_keys::kAlias));
  });
  const QString record =
      bridge::call_guarded(ui_abi::Op::mainGetPeerSync, [&] { return impl->mainGetPeerSync(id); });
  return getDesktopTabLabel(id, alias, record);
}

DesktopTab::DesktopTab(WindowContext& w, DesktopTabController& controller, DesktopTabOptions options)
    : w_(w), controller_(controller), options_(std::move(options)) {
  for (const TabInfo& t : controller_.tabs()) labels_.push_back(shown_label(t));
  hovered_.assign(labels_.size(), false);
  connect(&controller_, &DesktopTabController::changed, this, &DesktopTab::rebuild);
  connect(&w_.state(), &StateGlobal::changed, this, &DesktopTab::barChanged);
}

DesktopTab::~DesktopTab() = default;

QString DesktopTab::shown_label(const TabInfo& tab) const {
  if (options_.labelGetter) return options_.labelGetter(tab.label);
  if (controller_.tabType() == DesktopTabType::main) return w_.translate(tab.label);
  return tab.label;
}

// Keeps the delegates of tabs that stay: an added tab is inserted alone, so adding one to
// a long strip does not rebuild every tab.
void DesktopTab::rebuild() {
  const auto& tabs = controller_.tabs();
  const std::size_t old_n = labels_.size(), n = tabs.size();
  if (n == old_n + 1) {
    beginInsertRows({}, static_cast<int>(old_n), static_cast<int>(old_n));
    labels_.push_back(shown_label(tabs.back()));
    hovered_.push_back(false);
    endInsertRows();
    // The selection moved: the other tabs' look follows without being rebuilt.
    if (old_n) emit dataChanged(index(0), index(static_cast<int>(old_n) - 1), {SelectedRole, ShowDividerRole});
  } else if (n == old_n) {
    for (std::size_t i = 0; i < n; ++i) labels_[i] = shown_label(tabs[i]);
    if (n) emit dataChanged(index(0), index(static_cast<int>(n) - 1));
  } else {
    beginResetModel();
    labels_.clear();
    for (const TabInfo& t : tabs) labels_.push_back(shown_label(t));
    // A removed tab takes its hover with it; the pointer is over none of the others yet.
    hovered_.assign(n, false);
    endResetModel();
  }
  // Keys of tabs that are gone leave the out-of-sight list.
  invisible_.removeIf([&](const QString& k) {
    return std::none_of(tabs.begin(), tabs.end(), [&](const TabInfo& t) { return t.key == k; });
  });
  // Positions and names in the drop-down follow the list even when no key left it.
  emit invisibleChanged();
  emit tabsChanged();
}

int DesktopTab::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(labels_.size());
}

QVariant DesktopTab::data(const QModelIndex& index, int role) const {
  const auto& tabs = controller_.tabs();
  if (!index.isValid() || index.row() >= static_cast<int>(tabs.size())) return {};
  const std::size_t i = static_cast<std::size_t>(index.row());
  const TabInfo& t = tabs[i];
  const int sel = controller_.selected();
  switch (role) {
    case KeyRole:
      return t.key;
    case LabelRole:
      return labels_[i];
    case ToolTipRole:
      return controller_.tabType() == DesktopTabType::main ? QString() : labels_[i];
    case SelectedRole:
      return index.row() == sel;
    case HoveredRole:
      return bool(hovered_[i]);
    case ShowCloseRole:
      return hovered_[i] && t.closable;
    case ShowDividerRole:
      return index.row() != sel && index.row() != sel - 1;
    case SelectedIconRole:
      return t.selectedIcon;
    case UnselectedIconRole:
      return t.unselectedIcon;
    case LabelModelRole:
      return QVariant::fromValue(options_.labelModel ? options_.labelModel(t.key) : nullptr);
    default:
      return {};
  }
}

QHash<int, QByteArray> DesktopTab::roleNames() const {
  return {{KeyRole, "key"},
          {LabelRole, "label"},
          {ToolTipRole, "toolTip"},
          {SelectedRole, "selected"},
          {HoveredRole, "hovered"},
          {ShowCloseRole, "showClose"},
          {ShowDividerRole, "showDivider"},
          {SelectedIconRole, "selectedIcon"},
          {UnselectedIconRole, "unselectedIcon"},
          {LabelModelRole, "labelModel"}};
}

bool DesktopTab::barVisible() const { return w_.state().showTabBar(); }

double DesktopTab::barHeight() const { return barVisible() ? 28 : 0; }

bool DesktopTab::dividerUnder() const {
  const auto t = controller_.tabType();
  return t == DesktopTabType::main || t == DesktopTabType::install;
}

double DesktopTab::tabHeight() const { return dividerUnder() ? 27 : 28; }

bool DesktopTab::stripVisible() const {
  const auto t = controller_.tabType();
  if (t == DesktopTabType::install) return false;
  return !(t == DesktopTabType::main && controller_.length() == 1);
}

bool DesktopTab::dropDownVisible() const {
  switch (controller_.tabType()) {
    case DesktopTabType::remoteScreen:
    case DesktopTabType::fileTransfer:
    case DesktopTabType::viewCamera:
    case DesktopTabType::portForward:
    case DesktopTabType::cm:
      break;
    default:
      return false;
  }
  if (controller_.length() <= 1) return false;
  return !dropDownEntries().isEmpty();
}

QVariantList DesktopTab::dropDownEntries() const {
  QVariantList out;
  const auto& tabs = controller_.tabs();
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    if (!invisible_.contains(tabs[i].key)) continue;
    // The peer's label as it is now, not the one the tab was built with.
    const QString name =
        options_.labelGetter ? options_.labelGetter(tabs[i].key) : tabs[i].label;
    out.push_back(QVariantMap{{QStringLiteral("text"), QString::number(i + 1) + QStringLiteral(". ") + name},
                              {QStringLiteral("key"), tabs[i].key},
                              {QStringLiteral("closable"), bool(tabs[i].onClose)}});
  }
  return out;
}

const std::vector<QPointer<QObject>>& DesktopTab::pageList() {
  const auto& tabs = controller_.tabs();
  const bool cache = controller_.tabType() != DesktopTabType::cm;
  if (cache && page_cache_.size() == tabs.size()) return page_cache_;
  if (cache && page_cache_.size() + 1 == tabs.size()) {
    page_cache_.push_back(tabs.back().page);
    return page_cache_;
  }
  page_cache_.clear();
  for (const TabInfo& t : tabs) page_cache_.push_back(t.page);
  return page_cache_;
}

QList<QObject*> DesktopTab::pageObjects() {
  QList<QObject*> out;
  for (const auto& p : pageList()) out << p.data();
  return out;
}

void DesktopTab::tap(int index) {
  if (index < 0 || index >= controller_.length()) return;
  controller_.jumpTo(index);
  // The selection may have run window code that changed the list.
  if (index < controller_.length()) {
    auto on_tap = controller_.tabs()[static_cast<std::size_t>(index)].onTap;
    if (on_tap) on_tap();
  }
}

void DesktopTab::close(int index) {
  if (index < 0 || index >= controller_.length()) return;
  auto on_close = controller_.tabs()[static_cast<std::size_t>(index)].onClose;
  if (on_close)
    on_close();
  else
    controller_.remove(index);
}

void DesktopTab::setHovered(int index, bool hovered) {
  if (index < 0 || index >= static_cast<int>(hovered_.size())) return;
  if (hovered_[static_cast<std::size_t>(index)] == hovered) return;
  hovered_[static_cast<std::size_t>(index)] = hovered;
  emit dataChanged(this->index(index), this->index(index), {HoveredRole, ShowCloseRole});
}

void DesktopTab::secondaryPress(int index, QPointF position) {
  if (index < 0 || index >= controller_.length()) return;
  const QString key = controller_.tabs()[static_cast<std::size_t>(index)].key;
  if (options_.tabMenuOpener) {
    options_.tabMenuOpener(key, position);
    return;
  }
  if (!options_.tabMenuBuilder) return;
  auto builder = options_.tabMenuBuilder;
  showRightMenu(w_, [&](std::function<void()> close) { return builder(key, std::move(close)); }, position);
}

QObject* DesktopTab::rightMenu() const { return w_.globalFFI() ? &rightMenuOf(w_) : nullptr; }

void DesktopTab::emptyBarTap() {
  auto* impl = w_.ffi().impl();
  const bool incoming_only =
      impl && bridge::call_guarded(ui_abi::Op::isIncomingOnly, [&] { return impl->isIncomingOnly(); });
  if (incoming_only && w_.isInHomePage()) return;
  if (!options_.showMaximize) return;
  const std::int64_t now = w_.timers().now_ms(), previous = last_tap_ms_;
  last_tap_ms_ = now;
  const std::int64_t double_click =
      impl ? bridge::call_guarded(ui_abi::Op::getDoubleClickTime, [&] { return impl->getDoubleClickTime(); }) : 0;
  if (now - previous >= double_click) return;
  WindowController* window = windows_ ? windows_->controller(window_id_) : nullptr;
  if (!window) return;
  w_.state().setMaximized(toggleMaximize(*window));
}

void DesktopTab::emptyBarPanStart() {
  if (WindowController* window = windows_ ? windows_->controller(window_id_) : nullptr) startDragging(*window);
}

void DesktopTab::emptyBarPanEnd() {
  if (WindowController* window = windows_ ? windows_->controller(window_id_) : nullptr) setMovable(*window);
}

void DesktopTab::addButtonTap() {
  if (!windows_) return;
  windows_->bus()
      .call(window_id_, 0, QStringLiteral("main_window_on_top"), QJsonValue())
      .onFailed([](const std::exception& e) {
        JVQ_WARN(kLogTarget, "main_window_on_top: {}", e.what());
        return QJsonValue();
      });
}

void DesktopTab::reportVisibility(const QString& key, double fraction) {
  const QStringList before = invisible_;
  if (fraction >= kVisibleFraction) {
    invisible_.removeAll(key);
  } else if (!invisible_.contains(key)) {
    invisible_.push_back(key);
    const auto& tabs = controller_.tabs();
    invisible_.removeIf([&](const QString& k) {
      return std::none_of(tabs.begin(), tabs.end(), [&](const TabInfo& t) { return t.key == k; });
    });
  }
  if (invisible_ != before) emit invisibleChanged();
}

void DesktopTab::stripGeometry(const QVariantList& lefts, const QVariantList& widths, double offset,
                               double viewport) {
  const auto& tabs = controller_.tabs();
  const qsizetype n = std::min({lefts.size(), widths.size(), static_cast<qsizetype>(tabs.size())});
  for (qsizetype i = 0; i < n; ++i) {
    const double left = lefts[i].toDouble(), width = widths[i].toDouble();
    if (width <= 0) continue;
    const double shown =
        std::max(0.0, std::min(left + width, offset + viewport) - std::max(left, offset));
    reportVisibility(tabs[static_cast<std::size_t>(i)].key, shown / width);
  }
}

void DesktopTab::wheel(double offset, double deltaY, bool canScroll) {
  if (!canScroll) return;
  const double target = offset + kWheelFactor * deltaY;
  wheel_ = w_.timers().single_shot(kWheelDebounceMs, [this, target] { emit scrollTo(target); });
}

void DesktopTab::chooseDropDown(const QString& key) { controller_.jumpToByKey(key); }

void DesktopTab::closeDropDown(const QString& key) {
  for (const TabInfo& t : controller_.tabs())
    if (t.key == key && t.onClose) {
      auto on_close = t.onClose;
      on_close();
      return;
    }
}

DesktopTabPage::DesktopTabPage(WindowContext& w, std::function<QObject*()> home,
                               std::function<QObject*(const QString&)> settings)
    : w_(w), product_(w.product()), home_(home), settings_(std::move(settings)) {
  auto* impl = w_.ffi().impl();
  const bool incoming_only = impl && bridge::call_guarded(ui_abi::Op::isIncomingOnly,
                                                          [&] { return impl->isIncomingOnly(); });
  const bool no_settings = impl && bridge::call_guarded(ui_abi::Op::isDisableSettings,
                                                        [&] { return impl->isDisableSettings(); });
  settings_icon_ = !incoming_only && !no_settings;
  auto controller =
      std::make_unique<DesktopTabController>(DesktopTabType::main, w.timers(), incoming_only);
  controller_ = controller.get();
  w_.set_tabs(std::move(controller));
  // The bar is built over the controller: it goes with it.
  connect(controller_, &QObject::destroyed, this, [this] {
    tab_.reset();
    emit tabChanged();
  });
  TabInfo h;
  h.key = h.label = QStringLiteral("Home");
  h.selectedIcon = QStringLiteral("home");
  h.unselectedIcon = QStringLiteral("home-outline");
  h.closable = false;
  h.page = home ? home() : nullptr;
  if (h.page) h.page->setParent(this);
  // Added before the size callback exists, so that creating the page resizes nothing.
  controller_->add(std::move(h));
  if (incoming_only) {
    controller_->onSelected = [this](const QString& key) {
      WindowController* win = window_controller ? window_controller() : nullptr;
      if (!win) return;
      const bool home_tab = key == QLatin1String("Home");
      win->setSize(home_tab ? w_.getIncomingOnlyHomeSize() : getIncomingOnlySettingsSize());
      win->setResizable(!home_tab);
    };
  }
  DesktopTabOptions o;
  o.tail = QStringLiteral("settings");
  tab_ = std::make_unique<DesktopTab>(w_, *controller_, std::move(o));
}

DesktopTabPage::~DesktopTabPage() {
  if (listened_) listened_->removeListener(closer_.get());
  tab_.reset();
  if (controller_ && w_.tabs() == controller_) w_.set_tabs(nullptr);
}

void DesktopTabPage::reloadPages() {
  if (!controller_) return;
  for (int i = 0; i < controller_->length(); ++i) {
    const TabInfo& t = controller_->tabs()[static_cast<std::size_t>(i)];
    const bool home = t.key == QLatin1String("Home");
    if (!home && t.key != QLatin1String("Settings")) continue;
    // The old page goes first: its states leave the window's registry before the new
    // page's states enter it.
    delete t.page.data();
    QObject* page = home ? (home_ ? home_() : nullptr) : (settings_ ? settings_(QStringLiteral("general")) : nullptr);
    if (page) page->setParent(this);
    // The bar's kept list would go on showing the old page.
    if (tab_) tab_->forgetPages();
    controller_->replacePage(i, page);
  }
}

void DesktopTabPage::listenWindowClose(WindowSystem& windows, WindowFrames& frames) {
  if (!product_ || closer_) return;
  closer_ = std::make_unique<VqkMainWindowCloser>(windows, frames, w_.timers());
  listened_ = &windows;
  windows.addListener(closer_.get());
}

QObject* DesktopTabPage::homePage() const {
  if (!controller_) return nullptr;
  const auto& tabs = controller_->tabs();
  return tabs.empty() ? nullptr : tabs.front().page.data();
}

void DesktopTabPage::onAddSetting(const QString& initialPage) {
  try {
    DesktopTabController* c = w_.tabs();
    if (!c) throw std::runtime_error("no DesktopTabController registered");
    const auto& tabs = c->tabs();
    if (std::any_of(tabs.begin(), tabs.end(),
                    [](const TabInfo& t) { return t.key == QLatin1String("Settings"); })) {
      TabInfo again;
      again.key = QStringLiteral("Settings");
      c->add(std::move(again));
      return;
    }
    TabInfo s;
    s.key = s.label = QStringLiteral("Settings");
    s.selectedIcon = QStringLiteral("build");
    s.unselectedIcon = QStringLiteral("build-outline");
    s.page = settings_ ? settings_(initialPage) : nullptr;
    if (s.page) s.page->setParent(this);
    c->add(std::move(s));
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "onAddSetting: {}", e.what());
  }
}

}  // namespace ui_core
