/*
 * Gives a chat view its rows, its input text and its read-only state from a ChatModel. A change of
 * the model runs refresh, which rebuilds the rows from scratch and then tells the view; typing and
 * sending go the other way, into the model. The input text lives in the model and not here, so it
 * outlasts the page. The model is checked before use, and without one the page is empty.
 */
#include "ui_remote/chat_page.hpp"

#include <QQmlEngine>

#include "ui_core/window_context.hpp"
#include "ui_remote/image_view.hpp"

namespace ui_remote {

ChatPage::ChatPage(ui_core::WindowContext& w, ui_models::ChatModel& model, ChatPageType type, QObject* parent)
    : QObject(parent),
      w_(w),
      model_(&model),
      type_(type),
      product_(w.product()),
      hint_(w.translate(QStringLiteral("Write a message"))),
      inputHint_(w.lt(QStringLiteral("信息"), QStringLiteral("Message"))) {
  // Keeps the QML engine from deleting a page that C++ code owns.
  QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
  // Its views are the module's.
  register_remote_module();
  connect(&model, &ui_models::ChatModel::changed, this, &ChatPage::refresh);
  rebuild();
}

// The model's focus hooks hold the input weakly: another page's input may have taken them
// over, and they do nothing once their input is gone.
ChatPage::~ChatPage() = default;

bool ChatPage::readOnly() const { return readOnly_; }

QString ChatPage::inputText() const { return model_ ? model_->inputText : QString(); }

void ChatPage::setInputText(const QString& text) {
  // Stops the loop in which the view writes back the text it has just been given.
  if (!model_ || model_->inputText == text) return;
  model_->inputText = text;
  emit inputChanged();
}

bool ChatPage::hasText() const { return !inputText().trimmed().isEmpty(); }

void ChatPage::send() {
  if (!model_ || readOnly_ || !hasText()) return;
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(w_.timers().now_ms());
  const QString text = model_->inputText;
  // The text is copied and the input emptied before the model sends, so a refresh during the send
  // already reads an empty input.
  model_->inputText.clear();
  emit inputChanged();
  model_->send(ui_models::ChatEntry{text, model_->localUser(), now});
}

bool ChatPage::inputKey(bool enter, bool shift) {
  if (!model_ || readOnly_) return false;
  const QString before = model_->inputText;
  const bool used = model_->handleInputKey(enter, shift);
  // The key may or may not edit the text, so the view is told only on a real difference.
  if (model_->inputText != before) emit inputChanged();
  return used;
}

void ChatPage::setInputItem(QQuickItem* item) {
  input_ = item;
  if (!model_) return;
  if (!item) {
    model_->input = {};
    return;
  }
  QPointer<QQuickItem> target(item);
  model_->input.hasFocus = [target] { return target && target->hasActiveFocus(); };
  model_->input.requestFocus = [target] {
    if (target && target->isVisible() && target->window()) target->forceActiveFocus();
  };
}

void ChatPage::refresh() {
  rebuild();
  emit changed();
  emit inputChanged();
}

void ChatPage::rebuild() {
  rows_.clear();
  // Starts unlocked each time, so moving from an ended client to another conversation frees the
  // input.
  readOnly_ = false;
  if (!model_) return;
  const ui_models::MessageKey& key = model_->currentKey();
  // Only a connection manager page can be locked. With connId 4, a disconnected client 4 locks it,
  // while a disconnected client 5 does not.
  if (type_ == ChatPageType::desktopCM && model_->cm.clients) {
    for (const ui_models::ChatClient& c : model_->cm.clients())
      if (c.id == key.connId) {
        readOnly_ = c.disconnected;
        break;
      }
  }
  const std::vector<ui_models::ChatEntry>* entries = model_->currentEntries();
  if (!entries) return;
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(w_.timers().now_ms());
  const std::vector<ui_models::ChatRow> layout = ui_models::chatLayout(*entries, now, model_->localUser().id);
  rows_.reserve(static_cast<qsizetype>(entries->size()));
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const ui_models::ChatEntry& e = (*entries)[i];
    const ui_models::ChatRow& r = layout[i];
    // Entries run from newest to oldest, so i + 1 is the message before this one. For the days 2,
    // 2, 1 the separator goes to indexes 1 and 2, the first message of each day; the oldest entry
    // always gets one.
    const bool newDay = i + 1 == entries->size() || (*entries)[i + 1].createdAt.date() != e.createdAt.date();
    rows_.push_back(QVariantMap{
        {QStringLiteral("text"), e.text},
        {QStringLiteral("mine"), r.mine},
        // The time alone, as today's header has it.
        {QStringLiteral("time"), ui_models::chatTimeHeader(e.createdAt, e.createdAt)},
        {QStringLiteral("header"), r.header.value_or(QString())},
        {QStringLiteral("tail"), r.tail()},
        {QStringLiteral("spaceBelow"), r.spaceBelow()},
        {QStringLiteral("daySeparator"), newDay ? e.createdAt.date().toString(QStringLiteral("yyyy-MM-dd")) : QString()},
    });
  }
}

}  // namespace ui_remote
