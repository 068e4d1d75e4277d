// The network-error view over the window's user model, offscreen.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "recording_core.hpp"
#include "ui_models/user_model.hpp"
#include "window_fixture.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_models {
namespace {

QQuickItem* named(QQuickItem* root, const QString& name) {
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->objectName() == name) return i;
  return nullptr;
}

TEST(NetWorkErrorView, TheTipGoesOnAServerErrorAndRetryRefreshesTheUser) {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t;
  ASSERT_TRUE(t.show());
  UserModel& user = t.w->globalFFI()->model<UserModel>(*t.w);
  user.networkError.set("<img src=\"http://127.0.0.1:9/x\"> connection refused");
  QQmlComponent c(&t.w->engine(), QUrl("qrc:/ui_models/NetWorkErrorView.qml"));
  ASSERT_TRUE(c.isReady()) << c.errorString().toStdString();
  std::unique_ptr<QObject> o(c.createWithInitialProperties({{"user", QVariant::fromValue<QObject*>(&user)}}));
  auto* view = qobject_cast<QQuickItem*>(o.get());
  ASSERT_NE(view, nullptr);
  view->setParentItem(t.view->contentItem()->childItems().at(0));
  view->setWidth(400);

  QQuickItem* tip = named(view, "tip");
  QQuickItem* error = named(view, "error");
  QQuickItem* retry = named(view, "retry");
  ASSERT_TRUE(tip && error && retry);
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->property("text").toString(), t.w->translate("network_error_tip"));
  EXPECT_EQ(error->property("text").toString(), user.networkErrorText());
  EXPECT_EQ(error->property("textFormat").toInt(), int(Qt::PlainText));
  EXPECT_EQ(error->property("color").value<QColor>(), QColor(Qt::red));
  // The column lays out on the next polish.
  ui_core::testing::process_until([&] { return retry->y() > 0; }, std::chrono::seconds(2));
  EXPECT_EQ(retry->y() - (tip->y() + tip->height()), 16);
  EXPECT_EQ(error->y() - (retry->y() + retry->height()), 16);
  user.isRequestServerError.set(true);
  EXPECT_FALSE(tip->isVisible());

  QTest::mouseClick(t.view.get(), Qt::LeftButton, {},
                    retry->mapToScene({retry->width() / 2, retry->height() / 2}).toPoint());
  QCoreApplication::processEvents();
  EXPECT_EQ(user.networkErrorText(), "");
  EXPECT_FALSE(user.serverErrorFlag());
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(error->property("text").toString(), "");
  o.reset();
}

}  // namespace
}  // namespace ui_models
