#include "schema/parts.hpp"

namespace ipc::shape {

IPC_RECORD(ChatMessage, "ChatMessage", true, false, field<Str>("text", &R::text))
IPC_RECORD(SwitchPermission, "SwitchPermission", true, false, field<Str>("name", &R::name),
           field<Bool>("enabled", &R::enabled))
IPC_RECORD(LoginNotice, "Login", true, false, field<I32>("id", &R::id),
           field<Bool>("is_file_transfer", &R::is_file_transfer),
           field<Bool>("is_view_camera", &R::is_view_camera),
           field<Bool>("is_terminal", &R::is_terminal), field<Str>("peer_id", &R::peer_id),
           field<Str>("name", &R::name), field<Str>("avatar", &R::avatar),
           field<Bool>("authorized", &R::authorized), field<Str>("port_forward", &R::port_forward),
           field<Bool>("keyboard", &R::keyboard), field<Bool>("clipboard", &R::clipboard),
           field<Bool>("audio", &R::audio), field<Bool>("file", &R::file),
           field<Bool>("file_transfer_enabled", &R::file_transfer_enabled),
           field<Bool>("restart", &R::restart), field<Bool>("recording", &R::recording),
           field<Bool>("block_input", &R::block_input),
           field<Bool>("privacy_mode", &R::privacy_mode),
           field<Bool>("from_switch", &R::from_switch))

IPC_DEFINE_SHAPE(LoginShape, Record<LoginNotice>)
IPC_DEFINE_SHAPE(ChatMessageShape, Record<ChatMessage>)
IPC_DEFINE_SHAPE(SwitchPermissionShape, Record<SwitchPermission>)

}  // namespace ipc::shape
