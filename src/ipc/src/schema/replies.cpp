#include "schema/parts.hpp"

namespace ipc::shape {

IPC_RECORD(ReadJobInitResult, "ReadJobInitResult", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<Bool>("include_hidden", &R::include_hidden),
           field<I32>("conn_id", &R::conn_id), field<FileResultShape>("result", &R::result))
// `data` never travels.
IPC_RECORD(FileBlockFromCM, "FileBlockFromCM", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<Bool>("compressed", &R::compressed),
           field<I32>("conn_id", &R::conn_id))
IPC_RECORD(FileReadDone, "FileReadDone", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<I32>("conn_id", &R::conn_id))
IPC_RECORD(FileReadError, "FileReadError", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<Str>("err", &R::err),
           field<I32>("conn_id", &R::conn_id))
IPC_RECORD(FileDigestFromCM, "FileDigestFromCM", true, false, field<I32>("id", &R::id),
           field<I32>("file_num", &R::file_num), field<U64>("last_modified", &R::last_modified),
           field<U64>("file_size", &R::file_size), field<Bool>("is_resume", &R::is_resume),
           field<I32>("conn_id", &R::conn_id))
IPC_RECORD(AllFilesResult, "AllFilesResult", true, false, field<I32>("id", &R::id),
           field<I32>("conn_id", &R::conn_id), field<Str>("path", &R::path),
           field<FileResultShape>("result", &R::result))

IPC_DEFINE_SHAPE(ReadJobInitResultShape, Record<ReadJobInitResult>)
IPC_DEFINE_SHAPE(FileBlockFromCMShape, Record<FileBlockFromCM>)
IPC_DEFINE_SHAPE(FileReadDoneShape, Record<FileReadDone>)
IPC_DEFINE_SHAPE(FileReadErrorShape, Record<FileReadError>)
IPC_DEFINE_SHAPE(FileDigestFromCMShape, Record<FileDigestFromCM>)
IPC_DEFINE_SHAPE(AllFilesResultShape, Record<AllFilesResult>)

}  // namespace ipc::shape
