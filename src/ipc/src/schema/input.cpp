#include "schema/parts.hpp"

namespace ipc::shape {

constexpr auto kKeyNames = std::to_array<std::string_view>({
#define IPC_INPUT_KEY_NAME(key) #key,
    IPC_INPUT_KEYS(IPC_INPUT_KEY_NAME)
#undef IPC_INPUT_KEY_NAME
        "Layout",
    "Raw"});
constexpr std::array<std::string_view, 5> kKeyboardNames = {"Sequence", "KeyDown", "KeyUp",
                                                            "KeyClick", "GetKeyState"};
constexpr std::array<std::string_view, 1> kKeyboardResponseNames = {"GetKeyState"};
constexpr std::array<std::string_view, 9> kButtonNames = {
    "Left",     "Middle",     "Right",      "Back",       "Forward",
    "ScrollUp", "ScrollDown", "ScrollLeft", "ScrollRight"};
constexpr std::array<std::string_view, 8> kMouseNames = {
    "MoveTo", "MoveRelative", "Down", "Up", "Click", "ScrollX", "ScrollY", "Refresh"};
constexpr std::array<std::string_view, 1> kControlNames = {"Resolution"};
static_assert(static_cast<std::size_t>(InputKey::Name::Raw) + 1 == kKeyNames.size());

using Button = UnitEnum<MouseButton, kButtonNames>;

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
      w.raw(kKeyNames[i]);
      w.raw('"');
    }
  }
  template <class S>
  static Result<InputKey> read(S& s) {
    return read_single_key<InputKey>(
        s, kKeyNames,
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
    Variants<DataKeyboard, kKeyboardNames, Req<Str>, Req<Key>, Req<Key>, Req<Key>, Req<Key>>;
using KeyboardResponseDesc = Variants<DataKeyboardResponse, kKeyboardResponseNames, Req<Bool>>;
using MouseDesc = Variants<DataMouse, kMouseNames, Req<Tuple<I32, I32>>, Req<Tuple<I32, I32>>,
                           Req<Button>, Req<Button>, Req<Button>, Req<I32>, Req<I32>, Unit>;
using ControlDesc = Variants<DataControl, kControlNames, Req<Record<control::Resolution>>>;

IPC_DEFINE_SHAPE(KeyboardShape, Tagged<KeyboardDesc>)
IPC_DEFINE_SHAPE(KeyboardResponseShape, Tagged<KeyboardResponseDesc>)
IPC_DEFINE_SHAPE(MouseShape, Tagged<MouseDesc>)
IPC_DEFINE_SHAPE(ControlShape, Tagged<ControlDesc>)

}  // namespace ipc::shape

namespace ipc {

std::string_view input_key_name(InputKey::Name n) {
  return shape::kKeyNames[static_cast<std::size_t>(n)];
}

std::string_view mouse_button_name(MouseButton b) {
  return shape::kButtonNames[static_cast<std::size_t>(b)];
}

}  // namespace ipc
