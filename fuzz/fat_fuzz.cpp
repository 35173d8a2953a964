// libFuzzer target of the FAT image volume: the input is an image (see
// fat_fuzz_body.h for its layout). A broken property traps.

#include <cstdint>
#include <cstdio>

#include "fat_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fatfuzz::Image image = fatfuzz::decodeImage(data, size);
  const std::string failure = fatfuzz::runImage(image);
  if (!failure.empty()) {
    std::fprintf(stderr, "fat_fuzz: %s\n", failure.c_str());
    __builtin_trap();
  }
  return 0;
}
