// quillon-cli process entry.
#include "jvq_webrtc/webrtc_stream.hpp"
#include "vqk_automation/cli.hpp"

int main(int argc, char** argv) {
  // Connections that pick the WebRTC transport reach our own stack. Installing it only
  // records the connector, and the ICE library is opened at the first agent, so a
  // command that never makes a WebRTC connection loads neither it nor GLib.
  jvq_webrtc::install_webrtc_connector();
  return vqk_automation::cli_main(argc, argv, vqk_automation::client_automation_ops(), {});
}
