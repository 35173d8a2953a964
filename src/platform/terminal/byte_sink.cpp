#include "platform/terminal/byte_sink.h"

#include <string>

#include "platform/console.h"

namespace vex {

void putCp437(ByteSink& sink, unsigned char ch, TextEncoding encoding) {
  if (isPrintableAscii(ch)) {
    const char byte = static_cast<char>(ch);
    sink.write(std::string_view(&byte, 1));
    return;
  }
  std::string encoded;
  appendCp437(encoded, ch, encoding);
  sink.write(encoded);
}

void writeCp437(ByteSink& sink, std::string_view text, TextEncoding encoding) {
  if (isPrintableAsciiText(text)) {
    sink.write(text);
    return;
  }
  // One character at a time, so that the bytes reach the sink in the same
  // pieces as from putCp437.
  for (char each : text) putCp437(sink, static_cast<unsigned char>(each), encoding);
}

}  // namespace vex
