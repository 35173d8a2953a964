#pragma once

#include <string_view>

#include "platform/cp437.h"

namespace vex {

/// Where a display backend's bytes go: standard output on the host, a string
/// in tests.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Takes the bytes, perhaps held until flush; throws OutputClosed once the
  /// output can no longer be written.
  virtual void write(std::string_view bytes) = 0;
  /// Hands every byte taken on; throws OutputClosed as write does.
  virtual void flush() = 0;
};

/// Writes one code page 437 character to the sink in the encoding, as
/// appendCp437 gives it.
void putCp437(ByteSink& sink, unsigned char ch, TextEncoding encoding);
/// putCp437 for every character of a text; printable ASCII goes out as it is.
void writeCp437(ByteSink& sink, std::string_view text, TextEncoding encoding);

}  // namespace vex
