#include "schema/parts.hpp"

namespace ipc::shape {

constexpr std::array<std::string_view, 18> kFsNames = {
    "ReadEmptyDirs", "ReadDir",    "RemoveDir", "RemoveFile", "CreateDir",          "NewWrite",
    "CancelWrite",   "WriteBlock", "WriteDone", "WriteError", "WriteOffset",        "CheckDigest",
    "SendConfirm",   "Rename",     "ReadFile",  "CancelRead", "SendConfirmForRead", "ReadAllFiles"};

IPC_RECORD(fs::ReadEmptyDirs, "ReadEmptyDirs", true, false, field<Str>("dir", &R::dir),
           field<Bool>("include_hidden", &R::include_hidden))
IPC_RECORD(fs::ReadDir, "ReadDir", true, false, field<Str>("dir", &R::dir),
           field<Bool>("include_hidden", &R::include_hidden))
IPC_RECORD(fs::RemoveDir, "RemoveDir", true, false, field<Str>("path", &R::path),
           field<I32>("id", &R::id), field<Bool>("recursive", &R::recursive))
IPC_RECORD(fs::RemoveFile, "RemoveFile", true, false, field<Str>("path", &R::path),
           field<I32>("id", &R::id), field<I32>("file_num", &R::file_num))
IPC_RECORD(fs::CreateDir, "CreateDir", true, false, field<Str>("path", &R::path),
           field<I32>("id", &R::id))
IPC_RECORD(fs::NewWrite, "NewWrite", true, false, field<Str>("path", &R::path),
           field<I32>("id", &R::id), field<I32>("file_num", &R::file_num),
           field<List<Tuple<Str, U64>>>("files", &R::files),
           field<Bool>("overwrite_detection", &R::overwrite_detection),
           field<U64>("total_size", &R::total_size), field<I32>("conn_id", &R::conn_id))
IPC_RECORD(fs::CancelWrite, "CancelWrite", true, false, field<I32>("id", &R::id))
IPC_RECORD(fs::WriteBlock, "WriteBlock", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<BytesText>("data", &R::data),
           field<Bool>("compressed", &R::compressed))
IPC_RECORD(fs::WriteDone, "WriteDone", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num))
IPC_RECORD(fs::WriteError, "WriteError", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<Str>("err", &R::err))
IPC_RECORD(fs::WriteOffset, "WriteOffset", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<U32>("offset_blk", &R::offset_blk))
IPC_RECORD(fs::CheckDigest, "CheckDigest", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<U64>("file_size", &R::file_size),
           field<U64>("last_modified", &R::last_modified), field<Bool>("is_upload", &R::is_upload),
           field<Bool>("is_resume", &R::is_resume))
IPC_RECORD(fs::Rename, "Rename", true, false, field<I32>("id", &R::id),
           field<Str>("path", &R::path), field<Str>("new_name", &R::new_name))
IPC_RECORD(fs::ReadFile, "ReadFile", true, false, field<Str>("path", &R::path),
           field<I32>("id", &R::id), field<I32>("file_num", &R::file_num),
           field<Bool>("include_hidden", &R::include_hidden), field<I32>("conn_id", &R::conn_id),
           field<Bool>("overwrite_detection", &R::overwrite_detection))
IPC_RECORD(fs::CancelRead, "CancelRead", true, false, field<I32>("id", &R::id),
           field<I32>("conn_id", &R::conn_id))
IPC_RECORD(fs::SendConfirmForRead, "SendConfirmForRead", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<Bool>("skip", &R::skip),
           field<U32>("offset_blk", &R::offset_blk), field<I32>("conn_id", &R::conn_id))
IPC_RECORD(fs::ReadAllFiles, "ReadAllFiles", true, false, field<Str>("path", &R::path),
           field<I32>("id", &R::id), field<Bool>("include_hidden", &R::include_hidden),
           field<I32>("conn_id", &R::conn_id))

using FsDesc =
    Variants<FS, kFsNames, Req<Record<fs::ReadEmptyDirs>>, Req<Record<fs::ReadDir>>,
             Req<Record<fs::RemoveDir>>, Req<Record<fs::RemoveFile>>, Req<Record<fs::CreateDir>>,
             Req<Record<fs::NewWrite>>, Req<Record<fs::CancelWrite>>, Req<Record<fs::WriteBlock>>,
             Req<Record<fs::WriteDone>>, Req<Record<fs::WriteError>>, Req<Record<fs::WriteOffset>>,
             Req<Record<fs::CheckDigest>>, Req<Bytes>, Req<Record<fs::Rename>>,
             Req<Record<fs::ReadFile>>, Req<Record<fs::CancelRead>>,
             Req<Record<fs::SendConfirmForRead>>, Req<Record<fs::ReadAllFiles>>>;

IPC_DEFINE_SHAPE(FsShape, Tagged<FsDesc>)

}  // namespace ipc::shape
