// quillon-cli process entry.
#include "vqk_automation/cli.hpp"
#include "jvq_webrtc/webrtc_stream.hpp"

int main(int argc, char** argv) {
  // Connections that pick the WebRTC transport reach our own stack; installing it only
  // records the connector, so a start that never connects pays nothing for it.
  jvq_webrtc::install_webrtc_connector();
  return vqk_automation::cli_main(argc, argv, vqk_automation::client_automation_ops(), {});
}
