// The address-book tab's view over a scripted server in both looks, light and dark: each
// page state, the banners, the selector's list with its divider, the chips, the
// permission icons per rule, the tag menus of a legacy, a read-only and a fully
// controlled book, a chip's menu, the colour picker and the three dialogs; every text
// plain, a tag with markup shown as written. With QUILLON_UI_SCREENSHOTS each is saved
// below address-book/.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQuickItem>

#include "ab_fixture.hpp"
#include "recording_core.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/address_book_dialogs.hpp"
#include "ui_peers/address_book_page.hpp"
#include "ui_peers/peers_module.hpp"
#include "ui_remote/show_menu.hpp"
#include "view_testing.hpp"

namespace ui_peers {
namespace {

using ui_core::testing::process_until;
using ui_core::testing::shown_item;

// A current server whose personal book has 25 tags, and shared books of rules 1 to 3; or
// a legacy server.
std::function<ui_models::HttpResponse(const abtest::Sent&)> book_server(bool legacy) {
  return [legacy](const abtest::Sent& s) {
    using abtest::ok;
    if (legacy) {
      if (s.path == "/api/ab/personal") return abtest::status(404);
      if (s.method == "GET") return ok(R"({"data":"{\"tags\":[\"home\",\"work\"],\"peers\":[{\"id\":\"1\"}]}"})");
      return ok({});
    }
    if (s.path == "/api/ab/personal") return ok(R"({"guid":"G1"})");
    if (s.path == "/api/ab/settings") return ok(R"({"max_peer_one_ab":0})");
    if (s.path.startsWith("/api/ab/shared/profiles"))
      return ok(R"({"total":3,"data":[{"guid":"S1","name":"Support team","owner":"ann","rule":1},)"
                R"({"guid":"S2","name":"sales","owner":"bob","rule":2},{"guid":"S3","name":"Ops","owner":"cy","rule":3}]})");
    if (s.path.startsWith("/api/ab/peers?")) return ok(R"({"total":1,"data":[{"id":"123456789","tags":["t1"]}]})");
    if (s.path == "/api/ab/tags/G1") {
      QStringList tags;
      for (int i = 0; i < 24; ++i) tags << QString(R"({"name":"t%1","color":%2})").arg(i).arg(0xFF000000u + 0x0A1F33u * i);
      tags << R"({"name":"<b>bold</b>","color":4278190335})";
      return ok("[" + tags.join(',') + "]");
    }
    if (s.path.startsWith("/api/ab/tags/")) return ok(R"([{"name":"shared","color":4294901760}])");
    return ok({});
  };
}

struct AbLookWindow {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  abtest::Fixture f;
  std::unique_ptr<AddressBookPage> page;
  std::unique_ptr<QQuickItem> view;
  QString look;

  AbLookWindow(bool product, bool dark) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    look = QString("%1-%2").arg(product ? "product" : "classic", dark ? "dark" : "light");
    t = std::make_unique<ui_core::testing::TestWindow>();
    if (!t->show()) return;
    t->view->resize(760, 520);
    page = std::make_unique<AddressBookPage>(*f.model, *t->w);
    QQmlComponent c(&t->w->engine());
    c.setData("import Quillon.Peers\nAddressBookView { anchors.fill: parent; anchors.margins: 8 }\n",
              QUrl("qrc:/test/ab.qml"));
    for (const auto& e : c.errors()) qWarning("%s", qPrintable(e.toString()));
    if (!c.isReady()) {
      ADD_FAILURE() << "the view does not load";
      return;
    }
    QObject* o = c.createWithInitialProperties({{"page", QVariant::fromValue(page.get())}});
    if (!o) {
      for (const auto& e : c.errors()) qWarning("%s", qPrintable(e.toString()));
      ADD_FAILURE() << c.errorString().toStdString();
    }
    view.reset(qobject_cast<QQuickItem*>(o));
    if (view) view->setParentItem(t->view->property("page").value<QQuickItem*>());
  }
  ~AbLookWindow() {
    view.reset();
    if (!t->view) return;
    t->w->dialogs().dismissAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void pull(bool legacy) {
    f.reply = book_server(legacy);
    (void)f.model->pullAb(ForcePullAb::listAndCurrent);
    ASSERT_TRUE(process_until([&] { return f.model->listInitialized && f.model->current().initialized; }));
  }
  // The model's flags changed outside its own steps: the page reads them again.
  void poke() { f.model->legacyMode.set(f.model->legacyMode.value()); }
  void settle(int ms = 350) {
    QElapsedTimer e;
    e.start();
    process_until([&] { return e.elapsed() > ms; });
  }
  void shot(const QString& name) {
    settle();
    ui_core::testing::save_screenshot(t->view.get(), "address-book/" + name + "-" + look);
  }
  void closeMenu() {
    while (ui_remote::MenuRoute* r = ui_remote::openMenuOf(*view)) r->close();
    // A closed menu's view goes with the deferred deletes, which waiting here does not run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void closeDialogs() {
    t->w->dialogs().dismissAll();
    process_until([&] { return t->w->dialogs().tags().isEmpty(); });
  }
  void menuAt(const char* itemName) {
    settle(100);
    QQuickItem* b = shown_item(view.get(), itemName);
    ASSERT_NE(b, nullptr) << itemName;
    page->showTagMenu(b, b->mapToScene({12, 12}));
    ASSERT_TRUE(process_until([&] { return ui_remote::openMenuOf(*view) != nullptr; }));
  }
};

int plain_texts_failing(QQuickItem* root) {
  int bad = 0;
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->metaObject()->indexOfProperty("textFormat") >= 0 && i->property("textFormat").toInt() != Qt::PlainText &&
        i->isVisible())
      ++bad;
  return bad;
}

TEST(AddressBookView, EveryStateMenuAndDialogInBothLooksLightAndDark) {
  register_peers_module();
  for (const bool product : {true, false})
    for (const bool dark : {false, true}) {
      AbLookWindow lw(product, dark);
      ASSERT_NE(lw.view, nullptr);
      AddressBookPage& page = *lw.page;
      QQuickItem* view = lw.view.get();

      // Signed out: the login button only.
      lw.f.user.clear();
      lw.poke();
      ASSERT_TRUE(process_until([&] { return shown_item(view, "login") != nullptr; }));
      EXPECT_EQ(shown_item(view, "body"), nullptr);
      lw.shot("signed-out");
      lw.f.user = "me";

      // A failed refresh of the user.
      ui_models::UserModel& user = lw.t->w->globalFFI()->model<ui_models::UserModel>(*lw.t->w);
      user.networkError.set("connection refused");
      lw.f.model->host().networkError = [] { return QStringLiteral("connection refused"); };
      lw.poke();
      ASSERT_TRUE(process_until([&] { return shown_item(view, "networkError") != nullptr; }));
      lw.shot("network-error");
      user.networkError.set(QString());
      lw.f.model->host().networkError = [] { return QString(); };

      // The placeholder book while it loads: the bar, no selector, the single chip.
      lw.f.model->current().abLoading.set(true);
      ASSERT_TRUE(process_until([&] { return shown_item(view, "loading") != nullptr; }));
      EXPECT_EQ(shown_item(view, "bookSelector"), nullptr);
      lw.shot("loading");
      lw.f.model->current().abLoading.set(false);

      lw.pull(false);
      EXPECT_EQ(page.pageState(), AbPageState::body);
      lw.f.model->listPullError.set("pull_ab_failed_tip: HTTP 502");
      lw.f.model->current().pushError.set("push failed: HTTP 500");
      ASSERT_TRUE(process_until([&] { return shown_item(view, "pullBanner") && shown_item(view, "pushBanner"); }));
      lw.shot("banners");
      lw.f.model->clearPullErrors();
      lw.f.model->current().pushError.set(QString());

      // 25 tags and Untagged, three selected; the tag with markup as written.
      page.tapTag("Untagged");
      page.tapTag("t3");
      page.tapTag("<b>bold</b>");
      ASSERT_TRUE(process_until([&] {
        int chips = 0;
        for (QQuickItem* i : ui_core::testing::all_items(view)) chips += i->objectName() == "abTag" && i->isVisible();
        return chips == 26;
      }));
      bool markup = false;
      for (QQuickItem* i : ui_core::testing::all_items(view))
        markup |= i->objectName() == "label" && i->property("text") == "<b>bold</b>";
      EXPECT_TRUE(markup);
      EXPECT_NE(shown_item(view, "permission-personal"), nullptr);
      lw.shot("tags-personal");

      // The selector's list: the personal book, the divider, the shared books by name.
      ui_core::testing::click_item(lw.t->view.get(), shown_item(view, "bookSelector"));
      ASSERT_TRUE(process_until([&] { return shown_item(lw.t->view.get(), "bookSearch") != nullptr; }));
      lw.shot("selector");
      QMetaObject::invokeMethod(view->findChild<QObject*>("bookList"), "close");
      ASSERT_TRUE(process_until([&] { return shown_item(lw.t->view.get(), "bookSearch") == nullptr; }));

      lw.menuAt("tagMenuButton");
      lw.shot("menu-full");
      lw.closeMenu();
      {
        QQuickItem* chip = nullptr;
        for (QQuickItem* i : ui_core::testing::all_items(view))
          if (i->objectName() == "abTag" && i->property("name") == "t3") chip = i;
        ASSERT_NE(chip, nullptr);
        page.showChipMenu("t3", chip, chip->mapToScene({10, 10}));
        ASSERT_TRUE(process_until([&] { return ui_remote::openMenuOf(*view) != nullptr; }));
        lw.shot("chip-menu");
        lw.closeMenu();
      }

      // The dialogs of a shared book with full control, and the personal book's Add ID.
      page.addIdToCurrentAb();
      ASSERT_NE(ui_core::testing::open_dialog_content<AbAddIdDialog>(lw.t->w->dialogs()), nullptr);
      lw.shot("add-id-personal");
      lw.closeDialogs();
      page.abAddTag();
      ASSERT_NE(ui_core::testing::open_dialog_content<AbAddTagDialog>(lw.t->w->dialogs()), nullptr);
      lw.shot("add-tag");
      lw.closeDialogs();
      editAbTagDialog(*lw.t->w, *lw.f.model, {"t1", "t5"}, [](const QStringList&) { return QtFuture::makeReadyFuture(); });
      ASSERT_NE(ui_core::testing::open_dialog_content<EditAbTagDialog>(lw.t->w->dialogs()), nullptr);
      lw.shot("edit-tag");
      lw.closeDialogs();
      tagColorDialog(*lw.t->w, QColor(0xFF2196F3), [](QColor) {});
      auto* colour = ui_core::testing::open_dialog_content<TagColorDialog>(lw.t->w->dialogs());
      ASSERT_NE(colour, nullptr);
      lw.shot("colour-primary");
      colour->page = 1;
      emit colour->changed();
      lw.shot("colour-hsv");
      lw.closeDialogs();

      // Each shared book: its rule's icon and the owner; the tag menu per rule.
      for (const auto& [book, icon] : {std::pair{"Support team", "read"}, {"sales", "write"}, {"Ops", "full"}}) {
        page.chooseBook(book);
        ASSERT_TRUE(process_until([&] {
          return lw.f.model->currentName() == book && shown_item(view, QString("permission-") + icon) != nullptr;
        }));
        EXPECT_NE(shown_item(view, "permission-owner"), nullptr);
        lw.shot(QString("book-%1").arg(icon));
        if (QString(icon) != "write") {
          lw.menuAt("tagMenuButton");
          lw.shot(QString("menu-%1").arg(icon == QString("read") ? "read-only" : "shared-full"));
          lw.closeMenu();
        }
      }
      page.addIdToCurrentAb();
      ASSERT_NE(ui_core::testing::open_dialog_content<AbAddIdDialog>(lw.t->w->dialogs()), nullptr);
      lw.shot("add-id-shared");
      lw.closeDialogs();
      EXPECT_EQ(plain_texts_failing(lw.t->view->contentItem()), 0);

      // A legacy server: no selector, no permission row; its menu sorts tags.
      lw.f.sent.clear();
      (void)lw.f.model->reset();
      lw.pull(true);
      ASSERT_TRUE(process_until([&] { return lw.f.model->legacyMode.value() && shown_item(view, "bookSelector") == nullptr; }));
      EXPECT_EQ(shown_item(view, "permission-personal"), nullptr);
      lw.menuAt("tagMenuButton");
      lw.shot("menu-legacy");
      lw.closeMenu();
    }
}

}  // namespace
}  // namespace ui_peers
