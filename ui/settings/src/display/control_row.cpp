#include "control_row.hpp"

namespace ui_settings {

ControlRow::ControlRow(QString id, QString view, std::unique_ptr<QObject> control)
    : SettingsRow(QStringLiteral("control"), QString()),
      view_(QStringLiteral("qrc:/qt/qml/Quillon/Settings/") + view),
      control_(std::move(control)) {
  setObjectName(id);
  control_->setParent(this);
}

SettingsNote& add_note(SettingsCard& card, const QString& id, QString text, QString error) {
  auto note = std::make_unique<SettingsNote>(std::move(text), std::move(error));
  SettingsNote& ref = *note;
  card.add<ControlRow>(id, QStringLiteral("SettingsNoteRow.qml"), std::move(note));
  return ref;
}

}  // namespace ui_settings
