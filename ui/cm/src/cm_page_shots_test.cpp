// The connection-manager window in the product and the classic look, light and dark, over
// a recording core's clients (build/ui-screenshots/cm/ when QUILLON_UI_SCREENSHOTS is
// set): waiting, a request with Accept and Elevate, an accepted remote control with seven
// permissions at 700 × 490, an ended connection, the file log with every badge, and the
// tab bar of two connections with the window's icon and close button.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cm_testing.hpp"
#include "recording_core.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends,
// which LeakSanitizer reports as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_cm {
namespace {

using ui_core::testing::process_until;
using ui_models::ClientFields;

ClientFields client(std::int32_t id, const char* name, bool authorized) {
  ClientFields c;
  c.id = id;
  c.name = QString::fromUtf8(name);
  c.peerId = QStringLiteral("%1 456 789").arg(100 + id);
  c.peerId.remove(QLatin1Char(' '));
  c.authorized = authorized;
  c.keyboard = c.clipboard = c.file = c.recording = true;
  return c;
}

QString listing(std::initializer_list<ClientFields> clients) {
  QString out = QStringLiteral("[");
  for (const ClientFields& c : clients) out += (out.size() > 1 ? QStringLiteral(",") : QString()) + c.toJson();
  return out + QStringLiteral("]");
}

QJsonObject log_event(const char* key, const QJsonValue& value) {
  return {{"name", "cm_file_transfer_log"},
          {key, QString::fromUtf8(QJsonDocument(value.isArray() ? QJsonDocument(value.toArray())
                                                                : QJsonDocument(value.toObject()))
                                      .toJson(QJsonDocument::Compact))}};
}

struct Shot {
  const char* name;
  QSize size;
  QString clients;
  std::function<void(testing::CmView&)> then;
};

TEST(CmPageShots, TheWindowInBothLooksLightAndDark) {
  ClientFields file = client(5, "Build server", true);
  file.isFileTransfer = true;
  ClientFields ended = client(6, "Laptop", true);
  ended.disconnected = true;
  const std::vector<Shot> shots = {
      {"waiting", {300, 490}, "[]", nullptr},
      {"accept-elevate", {300, 490}, listing({client(3, "Alice's desktop", false)}),
       [](testing::CmView& v) { v.server().setShowElevation(true); }},
      {"seven-tiles", {700, 490}, listing({client(4, "Render <b>box</b>", true)}), nullptr},
      {"disconnected", {300, 490}, listing({ended}), nullptr},
      {"file-log", {700, 490}, listing({file}),
       [](testing::CmView& v) {
         v.page->state().toggleSidePage();
         ui_models::CmFileModel& f = v.files();
         f.onFileTransferLog(log_event(
             "transfer", QJsonArray{QJsonObject{{"connId", 5}, {"id", 1}, {"dataSource", "/home/me/report.pdf"},
                                                {"isRemote", true}, {"totalSize", 1843200}, {"finishedSize", 774144},
                                                {"transferred", 774144}},
                                    QJsonObject{{"connId", 5}, {"id", 2}, {"dataSource", "/home/me/<img src=x>.png"},
                                                {"isRemote", false}, {"totalSize", 4096}, {"finishedSize", 4096},
                                                {"transferred", 4096}, {"done", true}},
                                    QJsonObject{{"connId", 5}, {"id", 3}, {"dataSource", "/home/me/skip.iso"},
                                                {"isRemote", false}, {"totalSize", 0}, {"cancel", true}}}));
         f.onFileTransferLog(log_event("remove", QJsonObject{{"connId", 5}, {"id", 4}, {"path", "/home/me/old.txt"}}));
         f.onFileTransferLog(log_event("create_dir", QJsonObject{{"connId", 5}, {"id", 5}, {"path", "/home/me/new"}}));
         f.onFileTransferLog(
             log_event("rename", QJsonObject{{"connId", 5}, {"path", "/home/me/a.txt"}, {"newName", "b.txt"}}));
       }},
      {"tab-bar", {300, 490}, listing({client(7, "Alice", true), client(8, "Bob", false)}), nullptr},
  };
  for (const bool product : {true, false})
    for (const bool dark : {false, true})
      for (const Shot& shot : shots) {
        const QString look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
        SCOPED_TRACE((look + " " + shot.name).toStdString());
        ui_core::testing::RecordingCore core;
        core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
        core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
        core.answers["cmGetClientsState"] = ui_abi::Value{shot.clients.toStdString()};
        core.answers["cmCanElevate"] = ui_abi::Value{true};
        core.answers["mainSupportedPrivacyModeImpls"] = ui_abi::Value{std::string(R"([["privacy_mode_impl_mag","Screen"]])")};
        // No ticks: the clients stay as listed.
        ui_core::FakeTimerFactory timers;
        testing::CmView v(&timers);
        ASSERT_TRUE(v.open(shot.size));
        const bool any = shot.clients != QLatin1String("[]");
        ASSERT_TRUE(process_until([&] { return v.page->hasClients() == any; }));
        // The cards' first frames make their connection current.
        timers.advance(0);
        for (const auto& t : v.server().tabController().tabs()) EXPECT_NE(t.page, nullptr) << t.key.toStdString();
        if (shot.then) shot.then(v);
        QTest::qWait(300);
        ui_core::testing::save_screenshot(v.view.get(), "cm/" + look + "-" + shot.name);
      }
}

}  // namespace
}  // namespace ui_cm
