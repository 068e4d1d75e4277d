#pragma once
// Texts from the core or a peer go to the log masked and cut short.
#include <QString>

#include <string>

#include "ui_core/platform_ffi.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

inline std::string cm_for_log(const QString& text) {
  return ui_core::redact_for_log(text.left(kMaxLoggedEventChars)).toStdString();
}

}  // namespace ui_models
