#include "platform/posix/short_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vex::posix {
namespace {

// Short names of one directory, by host name.
std::map<std::string, std::string> shortNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string_view> views(hostNames.begin(), hostNames.end());
  std::vector<ShortName> out(views.size());
  ShortNamer namer;
  namer.assign(views, out);
  std::map<std::string, std::string> byName;
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    byName[hostNames[i]] = std::string(out[i].view());
  }
  return byName;
}

std::string alone(const std::string& hostName) { return shortNames({hostName})[hostName]; }

struct Case {
  std::string host;
  std::string expected;
};

TEST(ShortNames, NameAlone) {
  const Case cases[] = {
      {"README.TXT", "README.TXT"},
      {"notes.txt", "NOTES.TXT"},
      {"a", "A"},
      {"12345678.abc", "12345678.ABC"},
      {"!#$%&'()", "!#$%&'()"},
      {"-@^_`{}~.x", "-@^_`{}~.X"},
      {".bashrc", "BASHRC~1"},
      {"foo.tar.gz", "FOOTAR~1.GZ"},
      {"Long File Name.text", "LONGFI~1.TEX"},
      {"123456789", "123456~1"},
      {"file.html", "FILE~1.HTM"},
      {"a.", "A~1"},
      {"my file", "MYFILE~1"},
      {"a b.c", "AB~1.C"},
      {"  x  .  y", "X~1.Y"},
      {"..hidden.txt", "HIDDEN~1.TXT"},
      {". .x", "X~1"},
      {"caf\xC3\xA9.txt", "CAF__~1.TXT"},
      {"\xE2\x82\xAC", "___~1"},
      {"a\tb", "A_B~1"},
      {"tab\x01.c\x7F", "TAB_~1.C_"},
      {"a+b,c;d=e[f]", "A_B_C_~1"},
      {"x.y+z", "X~1.Y_Z"},
      {"ab.c.d", "ABC~1.D"},
      {"...", "~1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(alone(c.host), c.expected) << "host name " << c.host;
  }
}

TEST(ShortNames, UpperCasedFormTakenGoesToTheNextOneInByteOrder) {
  auto names = shortNames({"readme.md", "README.md", "Readme.MD"});
  EXPECT_EQ(names["README.md"], "README.MD");  // first in byte order
  EXPECT_EQ(names["Readme.MD"], "README~1.MD");
  EXPECT_EQ(names["readme.md"], "README~2.MD");
}

TEST(ShortNames, MadeNameNeverTakesALaterValidName) {
  // foo.tar.gz comes first in byte order, yet footar~1.gz is a valid name of its own.
  auto names = shortNames({"footar~1.gz", "foo.tar.gz", "FOOTAR~2.GZ"});
  EXPECT_EQ(names["footar~1.gz"], "FOOTAR~1.GZ");
  EXPECT_EQ(names["FOOTAR~2.GZ"], "FOOTAR~2.GZ");
  EXPECT_EQ(names["foo.tar.gz"], "FOOTAR~3.GZ");
}

TEST(ShortNames, SameDirectoryGivesTheSameNamesInAnyOrder) {
  std::vector<std::string> hostNames = {
      "Long File Name.text", "long file name.txt", ".bashrc", ".BASHRC",
      "readme.md",           "README.md",          "bashrc~1"};
  const auto first = shortNames(hostNames);
  std::reverse(hostNames.begin(), hostNames.end());
  EXPECT_EQ(shortNames(hostNames), first);
  EXPECT_EQ(first.at(".BASHRC"), "BASHRC~2");
  EXPECT_EQ(first.at(".bashrc"), "BASHRC~3");
  EXPECT_EQ(first.at("bashrc~1"), "BASHRC~1");
  EXPECT_EQ(first.at("Long File Name.text"), "LONGFI~1.TEX");
  EXPECT_EQ(first.at("long file name.txt"), "LONGFI~1.TXT");
}

TEST(ShortNames, ManyCollisionsShortenTheBaseAsTheNumberGrows) {
  std::vector<std::string> hostNames;
  for (int i = 1; i <= 1200; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "longname%04d", i);
    hostNames.push_back(name);
  }
  const auto names = shortNames(hostNames);
  EXPECT_EQ(names.at("longname0001"), "LONGNA~1");
  EXPECT_EQ(names.at("longname0009"), "LONGNA~9");
  EXPECT_EQ(names.at("longname0010"), "LONGN~10");
  EXPECT_EQ(names.at("longname0099"), "LONGN~99");
  EXPECT_EQ(names.at("longname0100"), "LONG~100");
  EXPECT_EQ(names.at("longname0999"), "LONG~999");
  EXPECT_EQ(names.at("longname1000"), "LON~1000");
  EXPECT_EQ(names.at("longname1200"), "LON~1200");
  std::set<std::string> unique;
  for (const auto& [host, name] : names) {
    EXPECT_LE(name.size(), 8u) << host;
    unique.insert(name);
  }
  EXPECT_EQ(unique.size(), hostNames.size());
}

TEST(ShortNames, AShortBaseKeepsItsCharactersPastTen) {
  // Every case variant of "ab+.txt" makes the stem AB_ and the extension TXT.
  std::vector<std::string> hostNames;
  for (int bits = 0; bits < 64; ++bits) {
    std::string name = "ab+.txt";
    const int letters[] = {0, 1, 4, 5, 6};
    for (int i = 0; i < 5; ++i) {
      if (bits & (1 << i)) {
        name[letters[i]] = static_cast<char>(name[letters[i]] - 'a' + 'A');
      }
    }
    hostNames.push_back(name);
  }
  std::sort(hostNames.begin(), hostNames.end());
  hostNames.erase(std::unique(hostNames.begin(), hostNames.end()), hostNames.end());
  ASSERT_EQ(hostNames.size(), 32u);
  const auto names = shortNames(hostNames);
  EXPECT_EQ(names.at(hostNames[0]), "AB_~1.TXT");
  EXPECT_EQ(names.at(hostNames[9]), "AB_~10.TXT");
  EXPECT_EQ(names.at(hostNames[31]), "AB_~32.TXT");
}

TEST(ShortNames, ValidFormsAndTheirLimits) {
  ShortName form;
  EXPECT_TRUE(validShortForm("Config.sys", form));
  EXPECT_EQ(form.view(), "CONFIG.SYS");
  for (const char* invalid :
       {"", ".x", "x.", "123456789", "a.abcd", "a.b.c", "a b", "a+b", "caf\xC3\xA9", "a\x7F"}) {
    EXPECT_FALSE(validShortForm(invalid, form)) << invalid;
  }
}

}  // namespace
}  // namespace vex::posix
