#pragma once
// Content shapes whose readers and writers live in their own translation units (one
// per group of contents), so that the message catalogue does not instantiate them all.
#include "ipc/data.hpp"
#include "schema/shapes.hpp"

namespace ipc::shape {

#define IPC_EXTERN_SHAPE(Name, Type)                               \
  struct Name {                                                    \
    using value_type = Type;                                       \
    static void write(Writer& w, const value_type& v);             \
    [[nodiscard]] static Result<value_type> read(json::Stream& s); \
    [[nodiscard]] static Result<value_type> read(json::Tree& s);   \
  };

IPC_EXTERN_SHAPE(LoginShape, LoginNotice)
IPC_EXTERN_SHAPE(ChatMessageShape, ChatMessage)
IPC_EXTERN_SHAPE(SwitchPermissionShape, SwitchPermission)
IPC_EXTERN_SHAPE(SocksShape, Socks5Server)
using SyncPair = std::tuple<Config, Config2>;
IPC_EXTERN_SHAPE(SyncPairShape, SyncPair)
IPC_EXTERN_SHAPE(FsShape, FS)
IPC_EXTERN_SHAPE(ReadJobInitResultShape, ReadJobInitResult)
IPC_EXTERN_SHAPE(FileBlockFromCMShape, FileBlockFromCM)
IPC_EXTERN_SHAPE(FileReadDoneShape, FileReadDone)
IPC_EXTERN_SHAPE(FileReadErrorShape, FileReadError)
IPC_EXTERN_SHAPE(FileDigestFromCMShape, FileDigestFromCM)
IPC_EXTERN_SHAPE(AllFilesResultShape, AllFilesResult)
IPC_EXTERN_SHAPE(KeyboardShape, DataKeyboard)
IPC_EXTERN_SHAPE(KeyboardResponseShape, DataKeyboardResponse)
IPC_EXTERN_SHAPE(MouseShape, DataMouse)
IPC_EXTERN_SHAPE(ControlShape, DataControl)
IPC_EXTERN_SHAPE(PortableShape, DataPortableService)
using WhiteboardContent = std::tuple<std::string, CustomEvent>;
IPC_EXTERN_SHAPE(WhiteboardShape, WhiteboardContent)

#undef IPC_EXTERN_SHAPE

// Defines the members of an extern shape from a shape that is a template.
#define IPC_DEFINE_SHAPE(Name, Impl)                                             \
  void Name::write(Writer& w, const value_type& v) { Impl::write(w, v); }        \
  Result<Name::value_type> Name::read(json::Stream& s) { return Impl::read(s); } \
  Result<Name::value_type> Name::read(json::Tree& s) { return Impl::read(s); }

// The single-key enum of a file-transfer result (shared by the replies).
struct FileResultShape {
  using value_type = FileResult;
  static void write(Writer& w, const FileResult& r) {
    if (r) {
      w.raw("{\"Ok\":");
      w.bytes(*r);
    } else {
      w.raw("{\"Err\":");
      w.string(r.error());
    }
    w.raw('}');
  }
  template <class S>
  [[nodiscard]] static Result<FileResult> read(S& s) {
    static constexpr std::array<std::string_view, 2> names = {"Ok", "Err"};
    return read_single_key<FileResult>(
        s, names, [](std::size_t) { return std::optional<FileResult>(); },
        [](std::size_t i, S& src) -> Result<FileResult> {
          if (i == 0) {
            IPC_TRY(b, Bytes::read(src));
            return FileResult(std::move(*b));
          }
          IPC_TRY(e, Str::read(src));
          return FileResult(std::unexpect, std::move(*e));
        });
  }
};

}  // namespace ipc::shape
