#include "ui_abi/value.hpp"

#include <gtest/gtest.h>

namespace ui_abi {
namespace {

TEST(UiValue, RoundTripsThroughACObjectTree) {
  const std::uint8_t colors[] = {1, 2, 3, 255};
  const Value cases[] = {
      Value{},
      Value{true},
      Value{std::int32_t{-7}},
      Value{std::int64_t{1} << 40},
      Value{2.5},
      Value{std::string("")},
      Value{std::string("héllo")},
      Value{Array{}},
      Value{Array{Value{std::int32_t{3}},
                  Value{
                      std::string("x"),
                  },
                  Value{Array{Value{}}}}},
      Value{TypedData::copy_of(UiTypedData_kUint8, colors)},
      Value{TypedData::copy_of(UiTypedData_kUint8, {})},
      Value{TypedData::copy_of(UiTypedData_kInt32, colors)},
  };
  for (const Value& v : cases) {
    UiCObject* o = to_cobject(v);
    EXPECT_EQ(from_cobject(*o), v) << v.debug_text();
    free_cobject(o);
  }
}

TEST(UiValue, ExternalTypedDataIsReleasedOnceWhenTheLastCopyGoes) {
  static int released = 0;
  static intptr_t released_length = 0;
  released = 0;
  std::uint8_t data[3] = {9, 8, 7};
  UiCObject o{};
  o.kind = UiCObject_kExternalTypedData;
  o.value.as_external_typed_data = {UiTypedData_kUint8, 3, data, &released,
                                    [](intptr_t len, void* peer) {
                                      ++*static_cast<int*>(peer);
                                      released_length = len;
                                    }};
  {
    Value v = from_cobject(o);
    Value copy = v;
    const auto& t = std::get<TypedData>(copy.v);
    EXPECT_TRUE(t.external);
    EXPECT_EQ(t.bytes()[2], 7);
    EXPECT_EQ(t, TypedData::copy_of(UiTypedData_kUint8, data));  // equal by content
    v = Value{};
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);
  EXPECT_EQ(released_length, 3);
}

TEST(UiValue, UnknownKindIsKeptForTheDecoderToName) {
  UiCObject o{};
  o.kind = 42;
  Value v = from_cobject(o);
  ASSERT_TRUE(std::holds_alternative<UnknownKind>(v.v));
  EXPECT_EQ(std::get<UnknownKind>(v.v).kind, 42);
}

TEST(UiValue, DebugTextQuotesTheMessage) {
  EXPECT_EQ((Value{Array{Value{std::int32_t{3}}}}).debug_text(), "[3]");
  EXPECT_EQ((Value{Array{Value{std::int32_t{0}}, Value{std::string("a")}, Value{}}}).debug_text(),
            "[0, \"a\", null]");
}

}  // namespace
}  // namespace ui_abi
