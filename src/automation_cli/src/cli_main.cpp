// quillon-cli process entry.
#include "automation_cli/cli.hpp"
#include "jvq_webrtc/webrtc_stream.hpp"

int main(int argc, char** argv) {
  // Connections that pick the WebRTC transport reach our own stack. Installing it only
  // records the connector, and the ICE library is opened at the first agent, so a
  // command that never makes a WebRTC connection loads neither it nor GLib.
  jvq_webrtc::install_webrtc_connector();
  return automation_cli::cli_main(argc, argv, automation_client::client_automation_ops(), {});
}
