#pragma once

// A program over the in-memory machine and the virtual screen, and checks of
// screen rows by column ranges, shared by the listing tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "control/error_handlers.h"
#include "run/program.h"
#include "support/memory_machine.h"
#include "support/scripted_video.h"
#include "support/virtual_screen.h"

namespace vex::test {

struct ListingBench {
  ListingBench() { machine.addDrive(DriveSetup{}); }

  MemoryMachine machine;
  VirtualScreen screen;
  Console console{screen};
  ScriptedVideo video = colourVga();
  Program program{machine, console, video, handleFailure};
};

/// The text with every middle dot (U+00B7) made a blank, so that fixtures can
/// show their blanks.
inline std::string dots(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xB7') {
      out += ' ';
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

/// Columns first..last of a row hold the text in the colour.
struct Span {
  int first;
  int last;
  std::string text;
  int colour;
};

inline void expectSpans(const Row& row, const std::vector<Span>& spans) {
  for (const Span& span : spans) {
    const std::string text = dots(span.text);
    EXPECT_EQ(static_cast<int>(text.size()), span.last - span.first + 1)
        << "fixture span " << span.first << "-" << span.last;
    EXPECT_EQ(VirtualScreen::text(row, span.first, span.last), text)
        << "columns " << span.first << "-" << span.last;
    for (int column = span.first; column <= span.last; ++column) {
      EXPECT_EQ(row[column - 1].color, span.colour) << "colour of column " << column;
    }
  }
}

}  // namespace vex::test
