#pragma once
// `Data`, the one message of the local IPC channels, and its JSON text form: one compact
// document per frame, the variant name under "t" and the content under "c".
//
//   std::string text = ipc::encode_ipc_data(ipc::Data{ipc::data::ClickTime{250}});
//   jvq_common::Result<ipc::Data> back = ipc::decode_ipc_data(text);
//
// Each variant is a struct in ipc::data; a variant with content holds it in `value`.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/types.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"

namespace ipc {

using jvq_common::config::Config;
using jvq_common::config::Config2;
using jvq_common::config::Socks5Server;

using StringMap = std::map<std::string, std::string>;

namespace data {
#define IPC_DATA_UNIT(Name)                       \
  struct Name {                                   \
    bool operator==(const Name&) const = default; \
  };
#define IPC_DATA_WITH(Name, ...)                  \
  struct Name {                                   \
    __VA_ARGS__ value{};                          \
    bool operator==(const Name&) const = default; \
  };

IPC_DATA_WITH(AutomationControl, std::string)
IPC_DATA_WITH(Login, LoginNotice)
IPC_DATA_WITH(ChatMessage, ipc::ChatMessage)
IPC_DATA_WITH(SwitchPermission, ipc::SwitchPermission)
IPC_DATA_WITH(SystemInfo, std::optional<std::string>)
IPC_DATA_WITH(ClickTime, std::int64_t)
IPC_DATA_WITH(MouseMoveTime, std::int64_t)
IPC_DATA_UNIT(Authorize)
IPC_DATA_UNIT(Close)
IPC_DATA_WITH(UserSid, std::optional<std::uint32_t>)
IPC_DATA_WITH(OnlineStatus, std::optional<std::tuple<std::int64_t, bool>>)
// Setting name and value; a null value asks for the setting.
IPC_DATA_WITH(Config, std::tuple<std::string, std::optional<std::string>>)
IPC_DATA_WITH(Options, std::optional<StringMap>)
IPC_DATA_WITH(NatType, std::optional<std::int32_t>)
// Secret key, then public key.
IPC_DATA_WITH(ConfirmedKey, std::optional<std::tuple<Bytes, Bytes>>)
IPC_DATA_WITH(RawMessage, Bytes)
IPC_DATA_WITH(Socks, std::optional<Socks5Server>)
IPC_DATA_WITH(FS, ipc::FS)
IPC_DATA_UNIT(Test)
IPC_DATA_WITH(SyncConfig, std::optional<std::tuple<ipc::Config, ipc::Config2>>)
IPC_DATA_WITH(ClipboardFileEnabled, bool)
IPC_DATA_WITH(PrivacyModeState, std::tuple<std::int32_t, ipc::PrivacyModeState, std::string>)
IPC_DATA_UNIT(TestRendezvousServer)
IPC_DATA_UNIT(Deployed)
IPC_DATA_WITH(Keyboard, DataKeyboard)
IPC_DATA_WITH(KeyboardResponse, DataKeyboardResponse)
IPC_DATA_WITH(Mouse, DataMouse)
IPC_DATA_WITH(Control, DataControl)
IPC_DATA_WITH(Theme, std::string)
IPC_DATA_WITH(Language, std::string)
IPC_DATA_UNIT(Empty)
IPC_DATA_UNIT(Disconnected)
IPC_DATA_WITH(DataPortableService, ipc::DataPortableService)
IPC_DATA_WITH(SwitchSidesRequest, std::string)
// Token, request text, action, result (null in a question).
IPC_DATA_WITH(SwitchSidesUuid,
              std::tuple<std::string, std::string, SwitchSidesUuidAction, std::optional<bool>>)
IPC_DATA_UNIT(SwitchSidesBack)
IPC_DATA_WITH(UrlLink, std::string)
IPC_DATA_UNIT(VoiceCallIncoming)
IPC_DATA_UNIT(StartVoiceCall)
IPC_DATA_WITH(VoiceCallResponse, bool)
IPC_DATA_WITH(CloseVoiceCall, std::string)
IPC_DATA_WITH(FileTransferLog, std::tuple<std::string, std::string>)
IPC_DATA_WITH(CmErr, std::string)
IPC_DATA_WITH(ReadJobInitResult, ipc::ReadJobInitResult)
IPC_DATA_WITH(FileBlockFromCM, ipc::FileBlockFromCM)
IPC_DATA_WITH(FileReadDone, ipc::FileReadDone)
IPC_DATA_WITH(FileReadError, ipc::FileReadError)
IPC_DATA_WITH(FileDigestFromCM, ipc::FileDigestFromCM)
IPC_DATA_WITH(AllFilesResult, ipc::AllFilesResult)
IPC_DATA_UNIT(CheckHwcodec)
IPC_DATA_WITH(VideoConnCount, std::optional<std::uint64_t>)
IPC_DATA_WITH(WaylandScreencastRestoreToken, std::tuple<std::string, std::string>)
IPC_DATA_WITH(HwCodecConfig, std::optional<std::string>)
// Hardware ids of the trusted devices to remove.
IPC_DATA_WITH(RemoveTrustedDevices, std::vector<Bytes>)
IPC_DATA_UNIT(ClearTrustedDevices)
IPC_DATA_WITH(InstallOption, std::optional<std::tuple<std::string, std::string>>)
IPC_DATA_WITH(ControllingSessionCount, std::uint64_t)
// Proxy setting and the value of "allow-websocket".
IPC_DATA_WITH(SocksWs, std::optional<std::tuple<std::optional<Socks5Server>, std::string>>)
IPC_DATA_WITH(HasNoActiveConns, std::optional<bool>)
IPC_DATA_WITH(Whiteboard, std::tuple<std::string, CustomEvent>)
IPC_DATA_WITH(ControlPermissionsRemoteModify, std::optional<bool>)

#undef IPC_DATA_UNIT
#undef IPC_DATA_WITH
}  // namespace data

// The 61 variants, in their fixed order (the index is never written).
using Data = std::variant<
    data::AutomationControl, data::Login, data::ChatMessage, data::SwitchPermission,
    data::SystemInfo, data::ClickTime, data::MouseMoveTime, data::Authorize, data::Close,
    data::UserSid, data::OnlineStatus, data::Config, data::Options, data::NatType,
    data::ConfirmedKey, data::RawMessage, data::Socks, data::FS, data::Test, data::SyncConfig,
    data::ClipboardFileEnabled, data::PrivacyModeState, data::TestRendezvousServer, data::Deployed,
    data::Keyboard, data::KeyboardResponse, data::Mouse, data::Control, data::Theme, data::Language,
    data::Empty, data::Disconnected, data::DataPortableService, data::SwitchSidesRequest,
    data::SwitchSidesUuid, data::SwitchSidesBack, data::UrlLink, data::VoiceCallIncoming,
    data::StartVoiceCall, data::VoiceCallResponse, data::CloseVoiceCall, data::FileTransferLog,
    data::CmErr, data::ReadJobInitResult, data::FileBlockFromCM, data::FileReadDone,
    data::FileReadError, data::FileDigestFromCM, data::AllFilesResult, data::CheckHwcodec,
    data::VideoConnCount, data::WaylandScreencastRestoreToken, data::HwCodecConfig,
    data::RemoveTrustedDevices, data::ClearTrustedDevices, data::InstallOption,
    data::ControllingSessionCount, data::SocksWs, data::HasNoActiveConns, data::Whiteboard,
    data::ControlPermissionsRemoteModify>;

inline constexpr std::size_t kDataVariantCount = std::variant_size_v<Data>;

// The variant's name as written under "t".
std::string_view data_variant_name(const Data& d);

// The compact JSON document of one message. Cannot fail. A string that is not valid
// UTF-8 has each invalid byte written as U+FFFD, so that the frame stays readable.
std::string encode_ipc_data(const Data& d);

// Reads exactly one document from the bytes of one frame. Any fault refuses the whole
// message; the error text is for debugging only and never echoes the frame's content.
[[nodiscard]] jvq_common::Result<Data> decode_ipc_data(std::string_view frame);
[[nodiscard]] jvq_common::Result<Data> decode_ipc_data(std::span<const std::uint8_t> frame);

// How many frames decode_ipc_data has refused in this process. The receive path drops
// such frames without a word; this count (and, in debug builds, a debug log line with
// the error text) is how they can still be noticed.
std::uint64_t decode_failure_count();

// A text of the message fit for a log line: the document, cut to a few hundred bytes,
// with the contents that carry secrets (key pairs, settings records, proxy credentials,
// setting values, option maps) replaced by "<redacted>".
std::string loggable(const Data& d);

}  // namespace ipc
