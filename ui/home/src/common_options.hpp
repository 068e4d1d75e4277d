#pragma once
// The core's common values ("download-data-…", "permanent-password-set", …) as the home's
// pages read and write them: through the window's bridge, a failure logged and read as
// the empty text.
#include <QString>

#include "bridge/guarded.hpp"
#include "ui_core/window_context.hpp"

namespace ui_home {

inline QString common_sync(ui_core::WindowContext& w, const QString& key) {
  auto* impl = w.ffi().impl();
  if (!impl) return {};
  return bridge::call_guarded(ui_abi::Op::mainGetCommonSync, [&] { return impl->mainGetCommonSync(key); });
}

inline void set_common(ui_core::WindowContext& w, const QString& key, const QString& value) {
  if (auto* impl = w.ffi().impl())
    bridge::call_guarded(ui_abi::Op::mainSetCommon, [&] { return impl->mainSetCommon(key, value); });
}

}  // namespace ui_home
