// The app's log: every line redacted as the UI redacts, Qt's warnings in it.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "jvq_common/base/log.hpp"
#include "ui_app/app_log.hpp"

namespace ui_app {
namespace {

struct SinkSwap {
  std::shared_ptr<jvq_common::log::MemorySink> memory =
      std::make_shared<jvq_common::log::MemorySink>();
  std::shared_ptr<jvq_common::log::Sink> before = jvq_common::log::current_sink();
  explicit SinkSwap(bool redacting) {
    jvq_common::log::install_sink(redacting ? redacting_sink(memory) : memory, true);
  }
  ~SinkSwap() { jvq_common::log::install_sink(before, true); }
};

TEST(AppLog, EveryLineIsRedacted) {
  SinkSwap swap(true);
  JVQ_WARN("ui_app", "answer {}",
           R"({"id":"123456789","password":"Sup3rS3cret","key":"abcdefgh12"})");
  JVQ_INFO("ui_app", "link quillon://1?password=Sup3rS3cret&x=1");
  const auto entries = swap.memory->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message,
            R"(answer {"id":"123456789","password":"<redacted>","key":"<redacted>"})");
  EXPECT_EQ(entries[1].message, "link quillon://1?password=<redacted>&x=1");
  EXPECT_FALSE(swap.memory->contains("Sup3rS3cret"));
}

TEST(AppLog, QtWarningsAreLogged) {
  SinkSwap swap(true);
  log_qt_messages();
  log_qt_messages();  // once only: the message is logged once
  qWarning("a folder dialog with \"password\": \"Sup3rS3cret\" did not open");
  const auto entries = swap.memory->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, jvq_common::log::Level::Warn);
  EXPECT_EQ(entries[0].target, "qt");
  EXPECT_EQ(entries[0].message, R"(a folder dialog with "password": "<redacted>" did not open)");
}

TEST(AppLog, EachKindOfProcessHasItsFolder) {
  EXPECT_EQ(log_folder(BootKind::Main), "app");
  EXPECT_EQ(log_folder(BootKind::ConnectionManager), "cm");
  EXPECT_EQ(log_folder(BootKind::Install), "install");
}

}  // namespace
}  // namespace ui_app
