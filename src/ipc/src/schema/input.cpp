#include "schema/parts.hpp"

namespace ipc::shape {

constexpr auto KEY_NAMES = std::to_array<std::string_view>({
#define IPC_INPUT_KEY_NAME(key) #key,
    IPC_INPUT_KEYS(IPC_INPUT_KEY_NAME)
#undef IPC_INPUT_KEY_NAME
        "Layout",
    "Raw"});
constexpr std::array<std::string_view, 5> KEYBOARD_NAMES = {"Sequence", "KeyDown", "KeyUp",
                                                            "KeyClick", "GetKeyState"};
constexpr std::array<std::string_view, 1> KEYBOARD_RESPONSE_NAMES = {"GetKeyState"};
constexpr std::array<std::string_view, 9> BUTTON_NAMES = {
    "Left",     "Middle",     "Right",      "Back",       "Forward",
    "ScrollUp", "ScrollDown", "ScrollLeft", "ScrollRight"};
constexpr std::array<std::string_view, 8> MOUSE_NAMES = {
    "MoveTo", "MoveRelative", "Down", "Up", "Click", "ScrollX", "ScrollY", "Refresh"};
constexpr std::array<std::string_view, 1> CONTROL_NAMES = {"Resolution"};
static_assert(static_cast<std::size_t>(InputKey::Name::Raw) + 1 == KEY_NAMES.size());

using Button = UnitEnum<MouseButton, BUTTON_NAMES>;

struct Key {
  using value_type = InputKey;
  static void write(Writer& w, const InputKey& k) {
    auto i = static_cast<std::size_t>(k.name);
    if (k.name == InputKey::Name::Layout) {
      w.raw("{\"Layout\":");
      w.character(k.layout);
      w.raw('}');
    } else if (k.name == InputKey::Name::Raw) {
      w.raw("{\"Raw\":");
      w.u64(k.raw);
      w.raw('}');
    } else {
      w.raw('"');
      w.raw(KEY_NAMES[i]);
      w.raw('"');
    }
  }
  template <class S>
  static Result<InputKey> read(S& s) {
    return read_single_key<InputKey>(
        s, KEY_NAMES,
        [](std::size_t i) -> std::optional<InputKey> {
          if (i >= 80) return std::nullopt;
          return InputKey::plain(static_cast<InputKey::Name>(i));
        },
        [](std::size_t i, S& src) -> Result<InputKey> {
          if (i == 80) {
            IPC_TRY(c, Char::read(src));
            return InputKey::layout_key(*c);
          }
          IPC_TRY(code, U16::read(src));
          return InputKey::raw_key(*code);
        });
  }
};

IPC_RECORD(control::Resolution, "Resolution", true, false, field<I32>("minx", &R::minx),
           field<I32>("maxx", &R::maxx), field<I32>("miny", &R::miny), field<I32>("maxy", &R::maxy))

using KeyboardDesc =
    Variants<DataKeyboard, KEYBOARD_NAMES, Req<Str>, Req<Key>, Req<Key>, Req<Key>, Req<Key>>;
using KeyboardResponseDesc = Variants<DataKeyboardResponse, KEYBOARD_RESPONSE_NAMES, Req<Bool>>;
using MouseDesc = Variants<DataMouse, MOUSE_NAMES, Req<Tuple<I32, I32>>, Req<Tuple<I32, I32>>,
                           Req<Button>, Req<Button>, Req<Button>, Req<I32>, Req<I32>, Unit>;
using ControlDesc = Variants<DataControl, CONTROL_NAMES, Req<Record<control::Resolution>>>;

IPC_DEFINE_SHAPE(KeyboardShape, Tagged<KeyboardDesc>)
IPC_DEFINE_SHAPE(KeyboardResponseShape, Tagged<KeyboardResponseDesc>)
IPC_DEFINE_SHAPE(MouseShape, Tagged<MouseDesc>)
IPC_DEFINE_SHAPE(ControlShape, Tagged<ControlDesc>)

}  // namespace ipc::shape

namespace ipc {

std::string_view input_key_name(InputKey::Name n) {
  return shape::KEY_NAMES[static_cast<std::size_t>(n)];
}

std::string_view mouse_button_name(MouseButton b) {
  return shape::BUTTON_NAMES[static_cast<std::size_t>(b)];
}

}  // namespace ipc
