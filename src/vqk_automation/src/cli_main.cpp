// quillon-cli process entry.
#include <sodium.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  // Only the first word is tested, before anything else is set up.
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("2.18.2\n", stdout);
    return 0;
  }
  if (sodium_init() < 0) {
    std::fputs("cryptographic initialization failed\n", stderr);
    return 1;
  }
  std::fputs("{\"error\":\"no command is available yet\"}\n", stderr);
  return 1;
}
