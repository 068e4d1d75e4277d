#include "ui_abi/ops.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ui_abi {
namespace {

TEST(OpTable, HoldsEveryOperationOnceWithItsKind) {
  std::size_t kinds[3] = {};
  std::set<std::string_view> names, methods;
  for (const OpSpec& op : all_ops()) {
    ++kinds[static_cast<int>(op.kind)];
    EXPECT_TRUE(names.insert(op.name).second) << op.name;
    EXPECT_TRUE(methods.insert(op.method).second) << op.method;
    EXPECT_EQ(op.kind == CallKind::Stream,
              op.result == ResultType::StreamText || op.result == ResultType::StreamEvent)
        << op.name;
  }
  EXPECT_EQ(all_ops().size(), 287u);
  EXPECT_EQ(kinds[static_cast<int>(CallKind::Async)], 196u);
  EXPECT_EQ(kinds[static_cast<int>(CallKind::Sync)], 88u);
  EXPECT_EQ(kinds[static_cast<int>(CallKind::Stream)], 3u);
  EXPECT_EQ(kOpCount, all_ops().size());
}

TEST(OpTable, KindsAndConstantsComeFromTheTableNotTheName) {
  struct Case {
    std::string_view op;
    CallKind kind;
    std::string_view arg;  // empty: no constant checked
    std::string_view constant;
  };
  const Case cases[] = {
      {"sessionReadLocalDirSync", CallKind::Async, "", ""},
      {"sessionReadLocalEmptyDirsRecursiveSync", CallKind::Async, "", ""},
      {"sessionReadRemoteEmptyDirsRecursiveSync", CallKind::Async, "", ""},
      {"main_has_valid_2fa_sync", CallKind::Sync, "", ""},
      {"main_generate2fa", CallKind::Async, "", ""},
      {"sessionSwitchDisplay", CallKind::Async, "isDesktop", "true"},
      {"mainTestWallpaper", CallKind::Async, "second", "5"},
      {"sessionSetCommon", CallKind::Async, "key", "continue-insecure-connection"},
      {"sessionGetCommonSync", CallKind::Sync, "key", "is_screenshot_supported"},
      {"sessionGetCommonSync", CallKind::Sync, "param", ""},
      {"mainHandleWaylandScreencastRestoreToken", CallKind::Async, "key", "wayland-restore-token"},
      {"sessionReadDirToRemoveRecursive", CallKind::Async, "showHidden", "true"},
      {"sessionSendFiles", CallKind::Async, "fileNum", "0"},
  };
  for (const Case& c : cases) {
    const OpSpec* op = find_op(c.op);
    ASSERT_NE(op, nullptr) << c.op;
    EXPECT_EQ(op->kind, c.kind) << c.op;
    if (c.arg.empty()) continue;
    bool found = false;
    for (const ArgSpec& a : op->args) {
      if (a.name != c.arg) continue;
      found = true;
      ASSERT_TRUE(a.constant.has_value()) << c.op << " " << c.arg;
      EXPECT_EQ(*a.constant, c.constant);
    }
    EXPECT_TRUE(found) << c.op << " " << c.arg;
  }
  EXPECT_EQ(find_op("noSuchOp"), nullptr);
}

TEST(OpTable, MarksSecrets) {
  const OpSpec* login = find_op("sessionLogin");
  ASSERT_NE(login, nullptr);
  std::set<std::string_view> secret;
  for (const ArgSpec& a : login->args)
    if (a.secret) secret.insert(a.name);
  EXPECT_EQ(secret, (std::set<std::string_view>{"osPassword", "password"}));
  EXPECT_TRUE(find_op("mainGetTemporaryPassword")->result_secret);
  EXPECT_TRUE(find_op("mainAccountAuthResult")->result_secret);
  const OpSpec* local = find_op("mainGetLocalOption");
  EXPECT_TRUE(local->result_secret);
  EXPECT_EQ(local->result_secret_when_key, "access_token");
}

}  // namespace
}  // namespace ui_abi
