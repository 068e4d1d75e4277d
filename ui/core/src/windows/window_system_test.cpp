#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGTexture>
#include <QSGTextureProvider>

#include <memory>

#include "ui_core/assets.hpp"
#include "ui_core/windows.hpp"
#include "ui_core_testing.hpp"

namespace ui_core {
namespace {

// A window's views as the app attaches them: the item goes before its engine.
struct PictureWindowContents : QObject {
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> view;
};

// A window that showed a picture until it went frees that picture's texture: the render
// context drops a texture only at the end of a frame after its picture went, and a
// window that goes draws none of its own.
TEST(QtWindowSystem, AWindowThatGoesFreesItsPicturesTextures) {
  testing::gui_app();
  QtWindowSystem windows;
  const std::int64_t id = windows.createWindow(QStringLiteral("{}"));
  QQuickWindow* window = windows.window(id);
  ASSERT_NE(window, nullptr);
  auto contents = std::make_unique<PictureWindowContents>();
  contents->engine = std::make_unique<QQmlEngine>();
  contents->engine->addImageProvider(QStringLiteral("assets"), new AssetImages());
  QQmlComponent component(contents->engine.get());
  component.setData(R"(
import QtQuick
Image { width: 18; height: 18; sourceSize: Qt.size(18, 18); source: "image://assets/vqk/mcp-robot" }
)",
                    QUrl());
  contents->view.reset(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_NE(contents->view, nullptr) << component.errorString().toStdString();
  QQuickItem* picture = contents->view.get();
  picture->setParentItem(window->contentItem());
  windows.attach(id, std::move(contents));
  window->resize(100, 100);
  window->show();
  QPointer<QSGTexture> texture;
  ASSERT_TRUE(testing::process_until([&] {
    QSGTextureProvider* provider = picture->textureProvider();
    texture = provider ? provider->texture() : nullptr;
    return !texture.isNull();
  }));

  QPointer<QQuickWindow> shown(window);
  windows.destroy(id);
  ASSERT_TRUE(testing::process_until([&] { return shown.isNull(); }));
  EXPECT_TRUE(testing::process_until([&] { return texture.isNull(); }, std::chrono::seconds(3)));
}

}  // namespace
}  // namespace ui_core
