#pragma once
// The call stack as text, for failures logged "with the stack".
#include <string>

namespace ui_core {

// One line per frame of the caller's stack (the caller first): the frame's function,
// demangled where the binary names it, else its module and offset.
std::string stack_text();

}  // namespace ui_core
