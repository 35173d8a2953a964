// The Windows host's entry; the assembly of the win32 platform replaces it.
#include <cstdio>

int main() {
  std::puts("VEX for Windows");
  return 0;
}
