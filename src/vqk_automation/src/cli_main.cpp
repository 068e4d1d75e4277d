// quillon-cli process entry.
#include "vqk_automation/cli.hpp"

int main(int argc, char** argv) {
  return vqk_automation::cli_main(argc, argv, vqk_automation::client_automation_ops(), {});
}
