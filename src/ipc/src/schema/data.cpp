#include <atomic>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "schema/parts.hpp"

namespace ipc {
namespace shape {

constexpr std::array<std::string_view, 61> kDataNames = {"AutomationControl",
                                                         "Login",
                                                         "ChatMessage",
                                                         "SwitchPermission",
                                                         "SystemInfo",
                                                         "ClickTime",
                                                         "MouseMoveTime",
                                                         "Authorize",
                                                         "Close",
                                                         "UserSid",
                                                         "OnlineStatus",
                                                         "Config",
                                                         "Options",
                                                         "NatType",
                                                         "ConfirmedKey",
                                                         "RawMessage",
                                                         "Socks",
                                                         "FS",
                                                         "Test",
                                                         "SyncConfig",
                                                         "ClipboardFileEnabled",
                                                         "PrivacyModeState",
                                                         "TestRendezvousServer",
                                                         "Deployed",
                                                         "Keyboard",
                                                         "KeyboardResponse",
                                                         "Mouse",
                                                         "Control",
                                                         "Theme",
                                                         "Language",
                                                         "Empty",
                                                         "Disconnected",
                                                         "DataPortableService",
                                                         "SwitchSidesRequest",
                                                         "SwitchSidesUuid",
                                                         "SwitchSidesBack",
                                                         "UrlLink",
                                                         "VoiceCallIncoming",
                                                         "StartVoiceCall",
                                                         "VoiceCallResponse",
                                                         "CloseVoiceCall",
                                                         "FileTransferLog",
                                                         "CmErr",
                                                         "ReadJobInitResult",
                                                         "FileBlockFromCM",
                                                         "FileReadDone",
                                                         "FileReadError",
                                                         "FileDigestFromCM",
                                                         "AllFilesResult",
                                                         "CheckHwcodec",
                                                         "VideoConnCount",
                                                         "WaylandScreencastRestoreToken",
                                                         "HwCodecConfig",
                                                         "RemoveTrustedDevices",
                                                         "ClearTrustedDevices",
                                                         "InstallOption",
                                                         "ControllingSessionCount",
                                                         "SocksWs",
                                                         "HasNoActiveConns",
                                                         "Whiteboard",
                                                         "ControlPermissionsRemoteModify"};
constexpr std::array<std::string_view, 3> kPrivacyNames = {"OffSucceeded", "OffByPeer",
                                                           "OffUnknown"};
constexpr std::array<std::string_view, 2> kActionNames = {"Check", "Consume"};

using Action = UnitEnum<SwitchSidesUuidAction, kActionNames>;

// The nested enum `PrivacyModeState`: a tagged object whose variants carry nothing.
struct PrivacyDesc {
  using type = PrivacyModeState;
  static constexpr const auto& names = kPrivacyNames;
  template <class S>
  static Result<type> content(S& s, std::size_t i) {
    IPC_CHECK(read_null_content(s));
    return static_cast<type>(i);
  }
  static Result<type> absent(std::size_t i) { return static_cast<type>(i); }
  static void write(Writer& w, type v) {
    w.raw("{\"t\":\"");
    w.raw(kPrivacyNames[static_cast<std::size_t>(v)]);
    w.raw("\"}");
  }
};

using OptSocks = Opt<SocksShape>;

using DataDesc = Variants<Data, kDataNames,
                          /* 0 AutomationControl */ Req<Str>,
                          /* 1 Login */ Req<LoginShape>,
                          /* 2 ChatMessage */ Req<ChatMessageShape>,
                          /* 3 SwitchPermission */ Req<SwitchPermissionShape>,
                          /* 4 SystemInfo */ OptC<Str>,
                          /* 5 ClickTime */ Req<I64>,
                          /* 6 MouseMoveTime */ Req<I64>,
                          /* 7 Authorize */ Unit,
                          /* 8 Close */ Unit,
                          /* 9 UserSid */ OptC<U32>,
                          /* 10 OnlineStatus */ OptC<Tuple<I64, Bool>>,
                          /* 11 Config */ Req<Tuple<Str, Opt<Str>>>,
                          /* 12 Options */ OptC<Map<Str>>,
                          /* 13 NatType */ OptC<I32>,
                          /* 14 ConfirmedKey */ OptC<Tuple<Bytes, Bytes>>,
                          /* 15 RawMessage */ Req<Bytes>,
                          /* 16 Socks */ OptC<SocksShape>,
                          /* 17 FS */ Req<FsShape>,
                          /* 18 Test */ Unit,
                          /* 19 SyncConfig */ OptC<SyncPairShape>,
                          /* 20 ClipboardFileEnabled */ Req<Bool>,
                          /* 21 PrivacyModeState */ Req<Tuple<I32, Tagged<PrivacyDesc>, Str>>,
                          /* 22 TestRendezvousServer */ Unit,
                          /* 23 Deployed */ Unit,
                          /* 24 Keyboard */ Req<KeyboardShape>,
                          /* 25 KeyboardResponse */ Req<KeyboardResponseShape>,
                          /* 26 Mouse */ Req<MouseShape>,
                          /* 27 Control */ Req<ControlShape>,
                          /* 28 Theme */ Req<Str>,
                          /* 29 Language */ Req<Str>,
                          /* 30 Empty */ Unit,
                          /* 31 Disconnected */ Unit,
                          /* 32 DataPortableService */ Req<PortableShape>,
                          /* 33 SwitchSidesRequest */ Req<Str>,
                          /* 34 SwitchSidesUuid */ Req<Tuple<Str, Str, Action, Opt<Bool>>>,
                          /* 35 SwitchSidesBack */ Unit,
                          /* 36 UrlLink */ Req<Str>,
                          /* 37 VoiceCallIncoming */ Unit,
                          /* 38 StartVoiceCall */ Unit,
                          /* 39 VoiceCallResponse */ Req<Bool>,
                          /* 40 CloseVoiceCall */ Req<Str>,
                          /* 41 FileTransferLog */ Req<Tuple<Str, Str>>,
                          /* 42 CmErr */ Req<Str>,
                          /* 43 ReadJobInitResult */ Req<ReadJobInitResultShape>,
                          /* 44 FileBlockFromCM */ Req<FileBlockFromCMShape>,
                          /* 45 FileReadDone */ Req<FileReadDoneShape>,
                          /* 46 FileReadError */ Req<FileReadErrorShape>,
                          /* 47 FileDigestFromCM */ Req<FileDigestFromCMShape>,
                          /* 48 AllFilesResult */ Req<AllFilesResultShape>,
                          /* 49 CheckHwcodec */ Unit,
                          /* 50 VideoConnCount */ OptC<U64>,
                          /* 51 WaylandScreencastRestoreToken */ Req<Tuple<Str, Str>>,
                          /* 52 HwCodecConfig */ OptC<Str>,
                          /* 53 RemoveTrustedDevices */ Req<List<BytesText>>,
                          /* 54 ClearTrustedDevices */ Unit,
                          /* 55 InstallOption */ OptC<Tuple<Str, Str>>,
                          /* 56 ControllingSessionCount */ Req<U64>,
                          /* 57 SocksWs */ OptC<Tuple<OptSocks, Str>>,
                          /* 58 HasNoActiveConns */ OptC<Bool>,
                          /* 59 Whiteboard */ Req<WhiteboardShape>,
                          /* 60 ControlPermissionsRemoteModify */ OptC<Bool>>;

}  // namespace shape

using jvq_common::Result;

namespace {

std::atomic<std::uint64_t> g_decode_failures{0};

// Fails `r` after counting it.
[[nodiscard]] Result<Data> counted(Result<Data> r) {
  if (!r) {
    auto n = g_decode_failures.fetch_add(1, std::memory_order_relaxed) + 1;
#ifndef NDEBUG
    JVQ_DEBUG("ipc::data", "frame refused ({} so far): {}", n, r.error().message);
#else
    (void)n;
#endif
  }
  return r;
}

}  // namespace

std::string_view data_variant_name(const Data& d) { return shape::kDataNames[d.index()]; }

std::string encode_ipc_data(const Data& d) {
  json::Writer w;
  shape::DataDesc::write(w, d);
  return w.take();
}

Result<Data> decode_ipc_data(std::string_view frame) {
  if (!jvq_common::utf8::is_valid(frame))
    return counted(jvq_common::fail("frame is not valid UTF-8"));
  json::Stream s(frame);
  auto r = shape::read_tagged<shape::DataDesc>(s);
  if (r && !s.at_end()) return counted(jvq_common::fail("trailing characters"));
  return counted(std::move(r));
}

Result<Data> decode_ipc_data(std::span<const std::uint8_t> frame) {
  return decode_ipc_data(
      std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
}

std::uint64_t decode_failure_count() { return g_decode_failures.load(std::memory_order_relaxed); }

std::string loggable(const Data& d) {
  constexpr std::size_t kLimit = 300;
  std::string name(data_variant_name(d));
  auto redacted = [&] { return "{\"t\":\"" + name + "\",\"c\":<redacted>}"; };
  switch (d.index()) {
    case 12:  // Options
    case 14:  // ConfirmedKey
    case 16:  // Socks
    case 19:  // SyncConfig
    case 57:  // SocksWs
      return redacted();
    case 11: {  // Config: the setting's name is fine, its value may be a password
      const auto& [key, value] = std::get<data::Config>(d).value;
      json::Writer w;
      w.raw("{\"t\":\"Config\",\"c\":[");
      w.string(key);
      w.raw(value ? ",<redacted>]}" : ",null]}");
      return w.take();
    }
    default:
      break;
  }
  std::string text = encode_ipc_data(d);
  if (text.size() > kLimit) {
    // Cut on a character boundary.
    std::size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    text += "...";
  }
  return text;
}

}  // namespace ipc
