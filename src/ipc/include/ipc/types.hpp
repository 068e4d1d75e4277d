#pragma once
// The records and nested enums that the IPC messages carry. Plain values; the JSON
// form of each is written and read by ipc/data.hpp.
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/input_keys.hpp"
#include "jvq_common/base/secure_bytes.hpp"

namespace ipc {

using Bytes = jvq_common::ByteVector;

namespace shape {
struct Finite;
}

// A 32-bit float that this process never makes NaN or infinite. The JSON form has no such
// values (they would travel as null and make the receiver drop the message), so they are
// refused when the value is made, not when it is sent. Only the reader makes an infinity:
// a number beyond the 32-bit range reads as one.
class FiniteF32 {
 public:
  constexpr FiniteF32() = default;
  static std::optional<FiniteF32> make(float v) {
    if (!std::isfinite(v)) return std::nullopt;
    FiniteF32 f;
    f.v_ = v;
    return f;
  }
  float value() const { return v_; }
  bool operator==(const FiniteF32&) const = default;

 private:
  friend struct shape::Finite;
  explicit FiniteF32(float v) : v_(v) {}
  float v_ = 0.0f;
};

// ---- contents of the catalogue itself -------------------------------------------------

struct ChatMessage {
  std::string text;
  bool operator==(const ChatMessage&) const = default;
};

struct SwitchPermission {
  std::string name;
  bool enabled = false;
  bool operator==(const SwitchPermission&) const = default;
};

enum class SwitchSidesUuidAction : std::uint8_t { Check, Consume };

enum class PrivacyModeState : std::uint8_t { OffSucceeded, OffByPeer, OffUnknown };

// The notice of one connection, carried by `Login`.
struct LoginNotice {
  std::int32_t id = 0;
  bool is_file_transfer = false;
  bool is_view_camera = false;
  bool is_terminal = false;
  std::string peer_id;
  std::string name;
  std::string avatar;
  bool authorized = false;
  std::string port_forward;
  bool keyboard = false;
  bool clipboard = false;
  bool audio = false;
  bool file = false;
  bool file_transfer_enabled = false;
  bool restart = false;
  bool recording = false;
  bool block_input = false;
  bool privacy_mode = false;
  bool from_switch = false;
  bool operator==(const LoginNotice&) const = default;
};

// ---- file-system requests ---------------------------------------------------------------

namespace fs {
struct ReadEmptyDirs {
  std::string dir;
  bool include_hidden = false;
  bool operator==(const ReadEmptyDirs&) const = default;
};
struct ReadDir {
  std::string dir;
  bool include_hidden = false;
  bool operator==(const ReadDir&) const = default;
};
struct RemoveDir {
  std::string path;
  std::int32_t id = 0;
  bool recursive = false;
  bool operator==(const RemoveDir&) const = default;
};
struct RemoveFile {
  std::string path;
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  bool operator==(const RemoveFile&) const = default;
};
struct CreateDir {
  std::string path;
  std::int32_t id = 0;
  bool operator==(const CreateDir&) const = default;
};
struct NewWrite {
  std::string path;
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  std::vector<std::tuple<std::string, std::uint64_t>> files;
  bool overwrite_detection = false;
  std::uint64_t total_size = 0;
  std::int32_t conn_id = 0;
  bool operator==(const NewWrite&) const = default;
};
struct CancelWrite {
  std::int32_t id = 0;
  bool operator==(const CancelWrite&) const = default;
};
struct WriteBlock {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  Bytes data;
  bool compressed = false;
  bool operator==(const WriteBlock&) const = default;
};
struct WriteDone {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  bool operator==(const WriteDone&) const = default;
};
struct WriteError {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  std::string err;
  bool operator==(const WriteError&) const = default;
};
struct WriteOffset {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  std::uint32_t offset_blk = 0;
  bool operator==(const WriteOffset&) const = default;
};
struct CheckDigest {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  std::uint64_t file_size = 0;
  std::uint64_t last_modified = 0;
  bool is_upload = false;
  bool is_resume = false;
  bool operator==(const CheckDigest&) const = default;
};
struct SendConfirm {
  Bytes value;
  bool operator==(const SendConfirm&) const = default;
};
struct Rename {
  std::int32_t id = 0;
  std::string path;
  std::string new_name;
  bool operator==(const Rename&) const = default;
};
struct ReadFile {
  std::string path;
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  bool include_hidden = false;
  std::int32_t conn_id = 0;
  bool overwrite_detection = false;
  bool operator==(const ReadFile&) const = default;
};
struct CancelRead {
  std::int32_t id = 0;
  std::int32_t conn_id = 0;
  bool operator==(const CancelRead&) const = default;
};
struct SendConfirmForRead {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  bool skip = false;
  std::uint32_t offset_blk = 0;
  std::int32_t conn_id = 0;
  bool operator==(const SendConfirmForRead&) const = default;
};
struct ReadAllFiles {
  std::string path;
  std::int32_t id = 0;
  bool include_hidden = false;
  std::int32_t conn_id = 0;
  bool operator==(const ReadAllFiles&) const = default;
};
}  // namespace fs

using FS =
    std::variant<fs::ReadEmptyDirs, fs::ReadDir, fs::RemoveDir, fs::RemoveFile, fs::CreateDir,
                 fs::NewWrite, fs::CancelWrite, fs::WriteBlock, fs::WriteDone, fs::WriteError,
                 fs::WriteOffset, fs::CheckDigest, fs::SendConfirm, fs::Rename, fs::ReadFile,
                 fs::CancelRead, fs::SendConfirmForRead, fs::ReadAllFiles>;

// ---- file-transfer replies ----------------------------------------------------------------

// Success bytes or a failure text.
using FileResult = std::expected<Bytes, std::string>;

struct ReadJobInitResult {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  bool include_hidden = false;
  std::int32_t conn_id = 0;
  FileResult result;
  bool operator==(const ReadJobInitResult&) const = default;
};
struct FileBlockFromCM {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  Bytes data;  // never travels in the JSON form; read back empty
  bool compressed = false;
  std::int32_t conn_id = 0;
  bool operator==(const FileBlockFromCM&) const = default;
};
struct FileReadDone {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  std::int32_t conn_id = 0;
  bool operator==(const FileReadDone&) const = default;
};
struct FileReadError {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  std::string err;
  std::int32_t conn_id = 0;
  bool operator==(const FileReadError&) const = default;
};
struct FileDigestFromCM {
  std::int32_t id = 0;
  std::int32_t file_num = 0;
  std::uint64_t last_modified = 0;
  std::uint64_t file_size = 0;
  bool is_resume = false;
  std::int32_t conn_id = 0;
  bool operator==(const FileDigestFromCM&) const = default;
};
struct AllFilesResult {
  std::int32_t id = 0;
  std::int32_t conn_id = 0;
  std::string path;
  FileResult result;
  bool operator==(const AllFilesResult&) const = default;
};

// ---- keyboard ----------------------------------------------------------------------------

// A key of the input simulation: a plain key, a `Layout` key holding one character, or a
// `Raw` key holding a platform key code.
struct InputKey {
  enum class Name : std::uint8_t {
#define IPC_INPUT_KEY_ENUMERATOR(key) key,
    IPC_INPUT_KEYS(IPC_INPUT_KEY_ENUMERATOR)
#undef IPC_INPUT_KEY_ENUMERATOR
        Layout,
    Raw
  };
  Name name = Name::Alt;
  char32_t layout = 0;    // only for Layout
  std::uint16_t raw = 0;  // only for Raw

  static constexpr InputKey plain(Name n) { return InputKey{n, 0, 0}; }
  static constexpr InputKey layout_key(char32_t c) { return InputKey{Name::Layout, c, 0}; }
  static constexpr InputKey raw_key(std::uint16_t code) { return InputKey{Name::Raw, 0, code}; }
  bool operator==(const InputKey&) const = default;
};

// The variant name of a key ("Return", "Layout", ...) and of a button ("Left", ...).
std::string_view input_key_name(InputKey::Name n);

namespace keyboard {
struct Sequence {
  std::string value;
  bool operator==(const Sequence&) const = default;
};
struct KeyDown {
  InputKey value;
  bool operator==(const KeyDown&) const = default;
};
struct KeyUp {
  InputKey value;
  bool operator==(const KeyUp&) const = default;
};
struct KeyClick {
  InputKey value;
  bool operator==(const KeyClick&) const = default;
};
struct GetKeyState {
  InputKey value;
  bool operator==(const GetKeyState&) const = default;
};
}  // namespace keyboard
using DataKeyboard = std::variant<keyboard::Sequence, keyboard::KeyDown, keyboard::KeyUp,
                                  keyboard::KeyClick, keyboard::GetKeyState>;

namespace keyboard_response {
struct GetKeyState {
  bool value = false;
  bool operator==(const GetKeyState&) const = default;
};
}  // namespace keyboard_response
using DataKeyboardResponse = std::variant<keyboard_response::GetKeyState>;

// ---- mouse and display control ----------------------------------------------------------

enum class MouseButton : std::uint8_t {
  Left,
  Middle,
  Right,
  Back,
  Forward,
  ScrollUp,
  ScrollDown,
  ScrollLeft,
  ScrollRight
};

std::string_view mouse_button_name(MouseButton b);

namespace mouse {
struct MoveTo {
  std::tuple<std::int32_t, std::int32_t> value;
  bool operator==(const MoveTo&) const = default;
};
struct MoveRelative {
  std::tuple<std::int32_t, std::int32_t> value;
  bool operator==(const MoveRelative&) const = default;
};
struct Down {
  MouseButton value = MouseButton::Left;
  bool operator==(const Down&) const = default;
};
struct Up {
  MouseButton value = MouseButton::Left;
  bool operator==(const Up&) const = default;
};
struct Click {
  MouseButton value = MouseButton::Left;
  bool operator==(const Click&) const = default;
};
struct ScrollX {
  std::int32_t value = 0;
  bool operator==(const ScrollX&) const = default;
};
struct ScrollY {
  std::int32_t value = 0;
  bool operator==(const ScrollY&) const = default;
};
struct Refresh {
  bool operator==(const Refresh&) const = default;
};
}  // namespace mouse
using DataMouse = std::variant<mouse::MoveTo, mouse::MoveRelative, mouse::Down, mouse::Up,
                               mouse::Click, mouse::ScrollX, mouse::ScrollY, mouse::Refresh>;

namespace control {
struct Resolution {
  std::int32_t minx = 0;
  std::int32_t maxx = 0;
  std::int32_t miny = 0;
  std::int32_t maxy = 0;
  bool operator==(const Resolution&) const = default;
};
}  // namespace control
using DataControl = std::variant<control::Resolution>;

// ---- portable service -------------------------------------------------------------------

namespace portable {
struct Ping {
  bool operator==(const Ping&) const = default;
};
struct Pong {
  bool operator==(const Pong&) const = default;
};
struct AuthToken {
  std::string value;
  bool operator==(const AuthToken&) const = default;
};
struct AuthResult {
  bool value = false;
  bool operator==(const AuthResult&) const = default;
};
struct ConnCount {
  std::optional<std::uint64_t> value;
  bool operator==(const ConnCount&) const = default;
};
struct Mouse {
  std::tuple<Bytes, std::int32_t, std::string, std::uint32_t, bool, bool> value;
  bool operator==(const Mouse&) const = default;
};
struct Pointer {
  std::tuple<Bytes, std::int32_t> value;
  bool operator==(const Pointer&) const = default;
};
struct Key {
  Bytes value;
  bool operator==(const Key&) const = default;
};
struct RequestStart {
  bool operator==(const RequestStart&) const = default;
};
struct WillClose {
  bool operator==(const WillClose&) const = default;
};
struct CmShowElevation {
  bool value = false;
  bool operator==(const CmShowElevation&) const = default;
};
}  // namespace portable
using DataPortableService =
    std::variant<portable::Ping, portable::Pong, portable::AuthToken, portable::AuthResult,
                 portable::ConnCount, portable::Mouse, portable::Pointer, portable::Key,
                 portable::RequestStart, portable::WillClose, portable::CmShowElevation>;

// ---- whiteboard --------------------------------------------------------------------------

namespace whiteboard {
struct Cursor {
  FiniteF32 x;
  FiniteF32 y;
  std::uint32_t argb = 0;
  std::int32_t btns = 0;
  std::string text;
  bool operator==(const Cursor&) const = default;
};
struct Clear {
  bool operator==(const Clear&) const = default;
};
struct Exit {
  bool operator==(const Exit&) const = default;
};
}  // namespace whiteboard
using CustomEvent = std::variant<whiteboard::Cursor, whiteboard::Clear, whiteboard::Exit>;

}  // namespace ipc
