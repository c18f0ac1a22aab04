// The floor for a C++ command-line program: statically linked, prints one line, exits.
#include <cstdio>

int main() {
  std::fputs("kest-container v1.2.1 (linux/amd64)\n", stdout);
  return 0;
}
