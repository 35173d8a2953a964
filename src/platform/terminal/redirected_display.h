#pragma once

#include "platform/console.h"
#include "platform/terminal/byte_sink.h"

namespace vex {

/// Standard output that is a file or a pipe: the characters in order, line
/// ends as CR LF, the bell as BEL, and no colour, cursor or clear codes.
class RedirectedDisplay final : public DisplayBackend {
 public:
  /// The characters in the locale's encoding.
  RedirectedDisplay(ByteSink& output, TextEncoding encoding);

  bool wrapsAtColumn80() const override { return false; }
  void putChar(unsigned char ch) override;
  void putText(std::string_view text) override;
  void putPieces(std::string_view text, std::span<const TextPiece> pieces, int color) override;
  void putAsciiPieces(std::string_view text, std::span<const TextPiece> pieces, int color) override;
  void newLine() override;
  void bell() override;
  void setColor(int color) override;
  void locate(int row, int column) override;
  void clearScreen() override;
  void flush() override;

 private:
  ByteSink& output_;
  TextEncoding encoding_;
};

}  // namespace vex
