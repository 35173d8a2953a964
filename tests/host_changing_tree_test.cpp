// A tree changed at a page prompt of "/E /P" in a real terminal (tmux): the
// walk passes over a directory removed during the pause and walks one made
// during it, with one thread and with read-ahead, to the same screen.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/host_tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using vex::test::readFile;

using ChangingTree = vex::test::TmuxPaneTest;

constexpr const char* kPrompt = "Hit any key to continue";

// 2020-01-01 00:00:00 UTC, for every entry, so that two trees made apart in
// time show the same.
void stamp(const fs::path& path) {
  const timespec when[2] = {{1577836800, 0}, {1577836800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void file(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  stamp(path);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

class ChangedAtThePrompt : public ChangingTree {
 protected:
  // tree\A with 30 files, so the first page ends inside it; B, C (with a
  // subdirectory) and D after it.
  void makeTree() {
    const fs::path tree = dir_ / "tree";
    for (const fs::directory_entry& entry : fs::directory_iterator(tree)) {
      fs::remove_all(entry.path());
    }
    for (const char* name : {"A", "B", "C", "C/SUB", "D"}) {
      fs::create_directory(tree / name);
    }
    for (int i = 0; i < 30; ++i) {
      file(tree / "A" / ("f" + std::to_string(10 + i) + ".txt"), "a");
    }
    file(tree / "B" / "b.txt", "bb");
    file(tree / "C" / "c.txt", "ccc");
    file(tree / "C" / "SUB" / "s.txt", "ssss");
    file(tree / "D" / "d.txt", "ddddd");
    for (const char* name : {"A", "B", "C/SUB", "C", "D"}) {
      stamp(tree / name);
    }
    stamp(tree);
  }

  // What the run shows, from its first line to its last, with the jobs given.
  std::vector<std::string> walkChangedAtThePrompt(int jobs) {
    makeTree();
    clearPane();
    // A drive of its own, so the headers do not hang on the names beside the tree.
    runBetweenSnapshots(vex() + " --jobs=" + std::to_string(jobs) + " --drive D:=" +
                        vex::test::shellQuote((dir_ / "tree").string()) + " D: /E /P");
    EXPECT_TRUE(screenShows(kPrompt)) << screen();
    const fs::path tree = dir_ / "tree";
    fs::remove_all(tree / "C");
    fs::create_directory(tree / "E");
    file(tree / "E" / "e.txt", "eeeeee");
    stamp(tree / "E");
    stamp(tree);
    for (int pages = 0; pages < 20 && !runEnded(200); ++pages) {
      if (screen().find(kPrompt) != std::string::npos) {
        press("Space");
        waitFor([&] { return screen().find(kPrompt) == std::string::npos; }, 2000);
      }
    }
    EXPECT_TRUE(runEnded()) << screen();
    const fs::path saved = dir_ / ("shown" + std::to_string(jobs));
    EXPECT_EQ(tmux("capture-pane -t vex -S - -E - -b walk \\; save-buffer -b walk " +
                   vex::test::shellQuote(saved.string())),
              0);
    std::vector<std::string> shown;
    bool listing = false;
    for (const std::string& line : lines(readFile(saved))) {
      listing = listing || line.find("Drive D: has no volume name") != std::string::npos;
      if (line.find("END-OF-RUN") != std::string::npos) break;
      if (listing) shown.push_back(vex::test::withoutFreeSpace(line));
    }
    return shown;
  }
};

TEST_F(ChangedAtThePrompt, ARemovedDirectoryIsPassedOverAndAMadeOneWalkedWithAnyJobs) {
  start();
  const std::vector<std::string> alone = walkChangedAtThePrompt(1);
  const std::vector<std::string> ahead = walkChangedAtThePrompt(8);
  ASSERT_FALSE(alone.empty());
  EXPECT_EQ(alone, ahead) << [&] {
    std::string differences;
    for (std::size_t i = 0; i < std::max(alone.size(), ahead.size()); ++i) {
      const std::string one = i < alone.size() ? alone[i] : "(none)";
      const std::string eight = i < ahead.size() ? ahead[i] : "(none)";
      if (one != eight)
        differences += "row " + std::to_string(i) + ":\n  " + one + "\n  " + eight + "\n";
    }
    return differences;
  }();
  std::vector<std::string> headers;
  std::string all;
  for (const std::string& line : alone) {
    all += line + "\n";
    if (const std::size_t at = line.find("Directory of "); at != std::string::npos) {
      const std::string header = line.substr(at + 13);
      headers.push_back(header.substr(0, header.find_last_not_of(' ') + 1));
    }
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"D:\\", "D:\\A", "D:\\B", "D:\\D", "D:\\E"})) << all;
  EXPECT_NE(all.find("E        TXT         6"), std::string::npos) << all;
  EXPECT_EQ(all.find("Invalided"), std::string::npos) << all;
  // 30 + 2 + 5 + 6 bytes in 33 files.
  EXPECT_NE(all.find("43 ("), std::string::npos) << all;
  EXPECT_NE(all.find("33  Files"), std::string::npos) << all;
}

}  // namespace
