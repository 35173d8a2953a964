#pragma once

namespace vex {

/// The switches of one run. Flags hold -1 (true) or 0 (false); in the date
/// and time values -1 means any value.
struct Options {
  int timeAfter = 0;         // "/:"
  int timeBefore = 0;        // "/;"
  int dateEquals = 0;        // "/="
  int dateOnOrAfter = 0;     // "/+"
  int dateBefore = 0;        // "/-"
  int excludeArchive = 0;    // "-A"
  int onlyArchive = 0;       // "/A"
  int barePaths = 0;         // "/B"
  int pauseEachPage = 0;     // "/P"
  int twoColumns = 0;        // "/2"
  int fourColumns = 0;       // "/4"
  int includeSystem = 0;     // "+S"
  int onlySystem = 0;        // "/S"
  int includeHidden = 0;     // "+H"
  int onlyHidden = 0;        // "/H"
  int includeDirs = 0;       // "-D", inverted
  int onlyDirs = 0;          // "/D"
  int decimalDumpNames = 0;  // "/ND"
  int hexDumpNames = 0;      // "/N" without "/ND"
  int excludeReadOnly = 0;   // "-R"
  int onlyReadOnly = 0;      // "/R"
  int showSummary = 0;       // "/L", inverted
  int hideEntries = 0;       // "-L"
  int showAllocated = 0;     // "/Z"
  int recurse = 0;           // "/E"
  int consoleOutput = 0;     // derived by stripOptions

  int filterYear = 0, filterMonth = 0, filterDay = 0;  // "/=" and "/+"
  int parsedYear = 0, parsedMonth = 0, parsedDay = 0;  // "/-", and every date parse
  int afterHour = 0, afterMinute = 0;                  // "/:"
  int parsedHour = 0, parsedMinute = 0;                // "/;", and every time parse
};

}  // namespace vex
