#pragma once
// One value of every `Data` variant and of every nested variant, with non-default
// contents, for the round-trip, oracle and fuzz-seed checks.
#include <vector>

#include "ipc/data.hpp"

namespace ipc::testing {

inline std::vector<Data> all_samples() {
  using namespace ipc::data;
  auto cursor = [](float x, float y) {
    whiteboard::Cursor c;
    c.x = *FiniteF32::make(x);
    c.y = *FiniteF32::make(y);
    c.argb = 4278190335u;
    c.btns = -1;
    c.text = "A\"b";
    return c;
  };
  LoginNotice login;
  login.id = -1;
  login.peer_id = "123456789";
  login.name = "Ann \"the\" admin\n";
  login.avatar = "";
  login.authorized = true;
  login.port_forward = "22:localhost:22";
  login.keyboard = login.audio = login.from_switch = true;

  ipc::Config cfg;
  cfg.id = "123 456";
  cfg.enc_id = "00abc";
  cfg.password = "00pw";
  cfg.salt = "s";
  cfg.key_pair.secret_key = {1, 2, 3, 255};
  cfg.key_pair.public_key = {9, 8};
  cfg.key_confirmed = true;
  cfg.keys_confirmed = {{"rs1", true}, {"rs2", false}};
  Config2 cfg2;
  cfg2.rendezvous_server = "rs.example:21116";
  cfg2.nat_type = -1;
  cfg2.serial = 7;
  cfg2.unlock_pin = "00pin";
  cfg2.trusted_devices = "00td";
  cfg2.socks = Socks5Server{"socks5://127.0.0.1:1080", "u", "p"};
  cfg2.options = {{"enable-tcp-punch", "N"}, {"allow-websocket", "Y"}, {"é", "\x1b"}};
  ipc::Config empty_id_cfg;  // written without "id"

  std::vector<Data> v = {
      AutomationControl{R"({"method":"status"})"},
      Login{login},
      data::ChatMessage{{"hi / é"}},
      data::SwitchPermission{{"keyboard", true}},
      SystemInfo{std::nullopt},
      SystemInfo{"log_path: /tmp"},
      ClickTime{-9223372036854775807LL - 1},
      MouseMoveTime{250},
      Authorize{},
      Close{},
      UserSid{4294967295u},
      UserSid{std::nullopt},
      OnlineStatus{std::tuple<std::int64_t, bool>{-5, true}},
      data::Config{{"permanent-password", std::nullopt}},
      data::Config{{"temporary-password-length", "6"}},
      Options{StringMap{{"a", "1"}, {"b\tc", ""}}},
      Options{std::nullopt},
      NatType{-2147483647 - 1},
      ConfirmedKey{std::tuple<Bytes, Bytes>{{0, 255}, {}}},
      ConfirmedKey{std::nullopt},
      RawMessage{{0, 1, 127, 128, 255}},
      Socks{Socks5Server{"http://proxy:3128", "", ""}},
      Socks{std::nullopt},
      data::FS{fs::ReadEmptyDirs{"/a", true}},
      data::FS{fs::ReadDir{"b", false}},
      data::FS{fs::RemoveDir{"/c", 3, true}},
      data::FS{fs::RemoveFile{"/d", -1, 2}},
      data::FS{fs::CreateDir{"/e", 4}},
      data::FS{fs::NewWrite{"/f", 5, 1, {{"x", 18446744073709551615ull}, {"y", 0}}, true, 10, 6}},
      data::FS{fs::NewWrite{"/f", 5, 1, {}, false, 0, 6}},
      data::FS{fs::CancelWrite{7}},
      data::FS{fs::WriteBlock{8, 1, {97, 98, 0}, true}},
      data::FS{fs::WriteDone{9, 2}},
      data::FS{fs::WriteError{10, 3, "disk full"}},
      data::FS{fs::WriteOffset{11, 4, 4294967295u}},
      data::FS{fs::CheckDigest{12, 5, 100, 200, true, false}},
      data::FS{fs::SendConfirm{{}}},
      data::FS{fs::Rename{13, "/g", "h"}},
      data::FS{fs::ReadFile{"/i", 14, 6, true, 15, false}},
      data::FS{fs::CancelRead{16, 17}},
      data::FS{fs::SendConfirmForRead{18, 7, true, 9, 19}},
      data::FS{fs::ReadAllFiles{"/j", 20, false, 21}},
      Test{},
      SyncConfig{std::tuple<ipc::Config, Config2>{cfg, cfg2}},
      SyncConfig{std::tuple<ipc::Config, Config2>{empty_id_cfg, Config2{}}},
      SyncConfig{std::nullopt},
      ClipboardFileEnabled{true},
      data::PrivacyModeState{{7, ipc::PrivacyModeState::OffByPeer, "x"}},
      data::PrivacyModeState{{0, ipc::PrivacyModeState::OffSucceeded, ""}},
      data::PrivacyModeState{{-3, ipc::PrivacyModeState::OffUnknown, "y"}},
      TestRendezvousServer{},
      Deployed{},
      Keyboard{keyboard::Sequence{"hello"}},
      Keyboard{keyboard::KeyDown{InputKey::plain(InputKey::Name::Shift)}},
      Keyboard{keyboard::KeyUp{InputKey::raw_key(65535)}},
      Keyboard{keyboard::KeyClick{InputKey::layout_key(U'\U0001F600')}},
      Keyboard{keyboard::KeyClick{InputKey::layout_key(U'"')}},
      Keyboard{keyboard::GetKeyState{InputKey::plain(InputKey::Name::RightAlt)}},
      KeyboardResponse{keyboard_response::GetKeyState{true}},
      Mouse{mouse::MoveTo{{100, -20}}},
      Mouse{mouse::MoveRelative{{2147483647, -2147483647 - 1}}},
      Mouse{mouse::Down{MouseButton::Right}},
      Mouse{mouse::Up{MouseButton::ScrollRight}},
      Mouse{mouse::Click{MouseButton::Middle}},
      Mouse{mouse::ScrollX{5}},
      Mouse{mouse::ScrollY{-3}},
      Mouse{mouse::Refresh{}},
      Control{control::Resolution{0, 799, 0, 599}},
      Theme{"dark"},
      Language{"zh-cn"},
      Empty{},
      Disconnected{},
      data::DataPortableService{portable::Ping{}},
      data::DataPortableService{portable::Pong{}},
      data::DataPortableService{portable::AuthToken{"tok"}},
      data::DataPortableService{portable::AuthResult{true}},
      data::DataPortableService{portable::ConnCount{std::nullopt}},
      data::DataPortableService{portable::ConnCount{2}},
      data::DataPortableService{portable::Mouse{{{7}, 3, "ab", 4, true, false}}},
      data::DataPortableService{portable::Pointer{{{1, 2}, -1}}},
      data::DataPortableService{portable::Key{{}}},
      data::DataPortableService{portable::RequestStart{}},
      data::DataPortableService{portable::WillClose{}},
      data::DataPortableService{portable::CmShowElevation{false}},
      SwitchSidesRequest{"req"},
      SwitchSidesUuid{{"6f1c2f4e-4b8a-4a3e-9d55-0d1f2e3a4b5c", "req", SwitchSidesUuidAction::Check,
                       std::nullopt}},
      SwitchSidesUuid{{"u", "k", SwitchSidesUuidAction::Consume, true}},
      SwitchSidesBack{},
      UrlLink{"quillon://connect/1"},
      VoiceCallIncoming{},
      StartVoiceCall{},
      VoiceCallResponse{false},
      CloseVoiceCall{"bye"},
      FileTransferLog{{"progress", "{\"n\":1}"}},
      CmErr{"oops"},
      data::ReadJobInitResult{{3, 0, false, 5, FileResult(Bytes{1, 2})}},
      data::ReadJobInitResult{{3, 0, true, 5, FileResult(std::unexpect, "denied")}},
      data::FileBlockFromCM{{1, 2, {}, true, 3}},
      data::FileReadDone{{3, 1, 5}},
      data::FileReadError{{4, 2, "gone", 6}},
      data::FileDigestFromCM{{5, 3, 1700000000, 18446744073709551615ull, true, 7}},
      data::AllFilesResult{{6, 8, "/k", FileResult(Bytes{})}},
      CheckHwcodec{},
      VideoConnCount{std::nullopt},
      VideoConnCount{0},
      WaylandScreencastRestoreToken{{"a", "b"}},
      HwCodecConfig{"{}"},
      HwCodecConfig{std::nullopt},
      RemoveTrustedDevices{{{1, 2}, {}, {65, 66}}},
      ClearTrustedDevices{},
      InstallOption{std::tuple<std::string, std::string>{"desktop-shortcut", "N"}},
      InstallOption{std::nullopt},
      ControllingSessionCount{18446744073709551615ull},
      SocksWs{std::tuple<std::optional<Socks5Server>, std::string>{std::nullopt, "Y"}},
      SocksWs{std::tuple<std::optional<Socks5Server>, std::string>{
          Socks5Server{"socks5://h:1", "user", "secret"}, "N"}},
      SocksWs{std::nullopt},
      HasNoActiveConns{true},
      HasNoActiveConns{std::nullopt},
      Whiteboard{{"abc", cursor(10.5f, 20.0f)}},
      Whiteboard{{"abc", cursor(-0.25f, 0.0f)}},
      Whiteboard{{"", whiteboard::Clear{}}},
      Whiteboard{{"abc", whiteboard::Exit{}}},
      ControlPermissionsRemoteModify{false},
      ControlPermissionsRemoteModify{std::nullopt},
  };
  return v;
}

}  // namespace ipc::testing
