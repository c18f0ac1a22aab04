// Placeholder until the emulator lands: it only says so.
#include <cstdio>

int main() {
  std::fputs("kest-mock: not built yet\n", stderr);
  return 1;
}
