#pragma once
// A finished future, for steps of the window code that complete at once.
#include <QFuture>

namespace ui_core::windows_impl {

inline QFuture<void> ready_future() { return QtFuture::makeReadyFuture(); }

}  // namespace ui_core::windows_impl
