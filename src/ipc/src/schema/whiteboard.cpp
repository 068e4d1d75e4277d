#include "schema/parts.hpp"

namespace ipc::shape {

constexpr std::array<std::string_view, 3> kCustomEventNames = {"Cursor", "Clear", "Exit"};

struct Finite {
  using value_type = FiniteF32;
  static void write(Writer& w, FiniteF32 v) { w.f32(v.value()); }
  template <class S>
  static Result<FiniteF32> read(S& s) {
    IPC_TRY(f, F32::read(s));
    return FiniteF32(*f);  // never NaN; an infinity when the number is beyond the range
  }
};

// A Cursor record starts with a "t" key of its own, which readers skip unchecked.
template <>
struct RecordTraits<whiteboard::Cursor> {
  using R = whiteboard::Cursor;
  static constexpr std::string_view name = "Cursor";
  static constexpr bool object_only = false;
  static constexpr bool defaults = false;
  static constexpr std::string_view prefix = "\"t\":\"Cursor\"";
  static constexpr auto fields =
      std::tuple{field<Finite>("x", &R::x), field<Finite>("y", &R::y), field<U32>("argb", &R::argb),
                 field<I32>("btns", &R::btns), field<Str>("text", &R::text)};
};

using CustomEventDesc =
    Variants<CustomEvent, kCustomEventNames, Req<Record<whiteboard::Cursor>>, Unit, Unit>;

using WhiteboardImpl = Tuple<Str, Tagged<CustomEventDesc>>;
IPC_DEFINE_SHAPE(WhiteboardShape, WhiteboardImpl)

}  // namespace ipc::shape
