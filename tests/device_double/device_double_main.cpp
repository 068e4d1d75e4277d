// The device double as a process. Prints "port <tcp>", "id <id>" and "signing_key
// <base64>" on standard output, then serves until SIGTERM or SIGINT.
//   device_double [--id ID] [--version N] [--probes]
//                 [--mode normal|wrong-signer|wrong-id|short-key|malformed|empty|silence|close]
#include <sodium.h>

#include <cstdio>

#include "device_double/device_double.hpp"
#include "testing/double_main.hpp"

int main(int argc, char** argv) {
  using quillon_testing::DeviceDouble;
  using Mode = DeviceDouble::Mode;
  auto args = quillon_testing::double_args(argc, argv);
  const sigset_t stop = quillon_testing::block_stop_signals();
  DeviceDouble::Options o;
  if (args.contains("id")) o.id = args["id"];
  if (args.contains("version"))
    o.offered_version = static_cast<std::uint32_t>(std::stoul(args["version"]));
  o.send_probes = args.contains("probes");
  const std::pair<const char*, Mode> modes[] = {
      {"normal", Mode::Normal},       {"wrong-signer", Mode::WrongSigner},
      {"wrong-id", Mode::WrongId},    {"short-key", Mode::ShortKey},
      {"malformed", Mode::Malformed}, {"empty", Mode::EmptyMessage},
      {"silence", Mode::Silence},     {"close", Mode::Close},
  };
  for (const auto& [name, mode] : modes)
    if (args["mode"] == name) o.mode = mode;
  DeviceDouble device(o);
  const auto& pk = device.identity().sign_pk;
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, pk.data(), pk.size(), sodium_base64_VARIANT_ORIGINAL);
  std::printf("port %u\nid %s\nsigning_key %s\n", device.port(), device.id().c_str(), b64);
  std::fflush(stdout);
  quillon_testing::wait_for_stop_signal(stop);
  return 0;
}
