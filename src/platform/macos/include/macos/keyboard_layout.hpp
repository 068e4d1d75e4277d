#pragma once
// Keyboard layouts: the current input source's Unicode key layout, translating a
// virtual key code (without modifiers) to the text it types.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace macos {

class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // The input source id, such as "com.apple.keylayout.US".
  virtual std::string id() const = 0;
  // At most four UTF-16 units; `dead_key_state` carries a pending dead key between calls.
  virtual std::u16string translate(std::uint16_t keycode, std::uint32_t& dead_key_state) = 0;
};

class KeyboardLayouts {
 public:
  virtual ~KeyboardLayouts() = default;
  // The first of the current keyboard input source, the current keyboard layout and the
  // current ASCII-capable layout that has Unicode key layout data; null without one.
  virtual std::shared_ptr<KeyboardLayout> current_layout() = 0;
};

// A layout from a table of key code to text.
class TableKeyboardLayout final : public KeyboardLayout {
 public:
  TableKeyboardLayout(std::string id, std::map<std::uint16_t, std::u16string> keys)
      : id_(std::move(id)), keys_(std::move(keys)) {}
  std::string id() const override { return id_; }
  std::u16string translate(std::uint16_t keycode, std::uint32_t& dead_key_state) override;
  int translations() const { return translations_; }

  // The unshifted US layout.
  static std::shared_ptr<TableKeyboardLayout> us();

 private:
  std::string id_;
  std::map<std::uint16_t, std::u16string> keys_;
  int translations_ = 0;
};

class FixedKeyboardLayouts final : public KeyboardLayouts {
 public:
  explicit FixedKeyboardLayouts(std::shared_ptr<KeyboardLayout> l = TableKeyboardLayout::us())
      : layout_(std::move(l)) {}
  std::shared_ptr<KeyboardLayout> current_layout() override;
  void set(std::shared_ptr<KeyboardLayout> l);

 private:
  std::mutex mu_;
  std::shared_ptr<KeyboardLayout> layout_;
};

}  // namespace macos
