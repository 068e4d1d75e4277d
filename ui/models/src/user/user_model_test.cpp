// The user model as the network-error view reads it: one per window, and a refresh that
// clears the last error unless the build has no accounts.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_models/user_model.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

TEST(UserModel, OnePerWindowAndARefreshClearsTheLastErrorUnlessAccountsAreOff) {
  for (bool accounts_off : {false, true}) {
    SCOPED_TRACE(accounts_off ? "accounts off" : "accounts on");
    ui_core::testing::RecordingCore core;
    core.answers["isDisableAccount"] = ui_abi::Value{accounts_off};
    ui_core::testing::TestWindow t, other;
    UserModel& user = t.w->globalFFI()->model<UserModel>(*t.w);
    EXPECT_EQ(&t.w->globalFFI()->model<UserModel>(*t.w), &user);
    EXPECT_NE(&other.w->globalFFI()->model<UserModel>(*other.w), &user);
    int changes = 0;
    QObject::connect(&user, &UserModel::changed, [&] { ++changes; });
    user.networkError.set("connection refused");
    user.isRequestServerError.set(true);
    EXPECT_EQ(user.property("networkError").toString(), "connection refused");
    EXPECT_TRUE(user.property("serverError").toBool());
    changes = 0;
    QFuture<void> done = user.refreshCurrentUser();
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(user.networkErrorText(), accounts_off ? "connection refused" : "");
    EXPECT_EQ(user.serverErrorFlag(), accounts_off);
    EXPECT_EQ(changes, accounts_off ? 0 : 2);
  }
}

}  // namespace
}  // namespace ui_models
