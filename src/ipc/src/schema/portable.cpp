#include "schema/parts.hpp"

namespace ipc::shape {

constexpr std::array<std::string_view, 11> kPortableNames = {
    "Ping",    "Pong", "AuthToken",    "AuthResult", "ConnCount",      "Mouse",
    "Pointer", "Key",  "RequestStart", "WillClose",  "CmShowElevation"};

using PortableDesc = Variants<DataPortableService, kPortableNames, Unit, Unit, Req<Str>, Req<Bool>,
                              OptC<U64>, Req<Tuple<Bytes, I32, Str, U32, Bool, Bool>>,
                              Req<Tuple<Bytes, I32>>, Req<Bytes>, Unit, Unit, Req<Bool>>;

IPC_DEFINE_SHAPE(PortableShape, Tagged<PortableDesc>)

}  // namespace ipc::shape
