// What cmake --install puts beside the program: the manual page compressed
// (man reads it so), the bash completion and the documents as they are, and
// none of the Debian package's own files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/host_run.h"
#include "support/host_tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using vex::test::readFile;
using vex::test::shellQuote;

TEST(Install, PutsTheCompletionAndTheDocumentsInPlace) {
  if (std::system("cmake --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "cmake is missing";
  vex::test::TempTree tree;
  const fs::path& prefix = tree.path();
  const fs::path build = fs::path(VEX_BINARY).parent_path();
  const std::string install = "cmake --install " + shellQuote(build.string()) + " --prefix " +
                              shellQuote(prefix.string()) + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0);

  const fs::path source = VEX_SOURCE_DIR;
  const struct {
    fs::path installed;
    fs::path original;
  } files[] = {
      {"share/bash-completion/completions/vex", "dist/bash-completion/vex"},
      {"share/doc/vex/README.md", "README.md"},
      {"share/doc/vex/LICENSE", "LICENSE"},
  };
  for (const auto& file : files) {
    ASSERT_TRUE(fs::is_regular_file(prefix / file.installed)) << file.installed;
    EXPECT_EQ(readFile(prefix / file.installed), readFile(source / file.original))
        << file.installed;
  }
  // The page itself, not an empty or stale archive of it.
  const fs::path page = prefix / "share/man/man1/vex.1.gz";
  ASSERT_TRUE(fs::is_regular_file(page));
  const fs::path unpacked = tree.path() / "vex.1";
  const std::string gunzip =
      "gzip -dc " + shellQuote(page.string()) + " > " + shellQuote(unpacked.string());
  ASSERT_EQ(std::system(gunzip.c_str()), 0);
  EXPECT_EQ(readFile(unpacked), readFile(source / "docs/vex.1"));
  EXPECT_FALSE(fs::exists(prefix / "share/man/man1/vex.1"));
  for (const char* debian : {"copyright", "changelog.gz", "README.md.gz"})
    EXPECT_FALSE(fs::exists(prefix / "share/doc/vex" / debian)) << debian;
}

}  // namespace
