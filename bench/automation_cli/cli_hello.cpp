// Anchor of the quillon-cli start-up benchmark: prints a line, linked with the same
// shared libraries as quillon-cli.
#include <cstdio>

int main() {
  std::fputs("hello\n", stdout);
  return 0;
}
