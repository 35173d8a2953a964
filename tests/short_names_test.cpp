#include "platform/short_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vex {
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

// Slots over sorted names that say so: the namer takes their word for the
// order instead of comparing the names.
class SortedSlots final : public ShortNameSlots {
 public:
  explicit SortedSlots(const std::vector<std::string>& names) : names_(names), out_(names.size()) {}
  std::size_t size() const override { return names_.size(); }
  std::string_view name(std::size_t index) const override { return names_[index]; }
  ShortName& shortName(std::size_t index) override { return out_[index]; }
  bool inByteOrder() const override { return true; }

 private:
  const std::vector<std::string>& names_;
  std::vector<ShortName> out_;
};

TEST(ShortNames, NamesSaidToBeInByteOrderGetTheSameShortNames) {
  // A shared valid form and shared stems: both ways of assigning.
  std::vector<std::string> hostNames = {
      "Long File Name.text", "long file name.txt", ".bashrc", ".BASHRC", "readme.md",
      "README.md",           "bashrc~1",           "a.b",     "zzz"};
  std::sort(hostNames.begin(), hostNames.end());
  const auto expected = shortNames(hostNames);
  SortedSlots slots(hostNames);
  ShortNamer namer;
  namer.assign(slots);
  for (std::size_t i = 0; i < hostNames.size(); ++i) {
    EXPECT_EQ(slots.shortName(i).view(), expected.at(hostNames[i])) << hostNames[i];
  }
}

// The rule, written plainly: in byte order, valid upper-cased forms first
// (the first name to have one keeps it), then BASE~N.EXT with the smallest
// free N for every other name, in byte order. For names of a, b, A, 1, dots
// and blanks, where upper-casing is the whole of the character mapping.
std::map<std::string, std::string> byTheRule(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::set<std::string> taken;
  std::map<std::string, std::string> result;
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  for (const std::string& name : names) {
    ShortName form;
    if (validShortForm(name, form) && taken.insert(std::string(form.view())).second) {
      result[name] = std::string(form.view());
    }
  }
  for (const std::string& name : names) {
    if (result.contains(name)) continue;
    std::string rest = name.substr(std::min(name.find_first_not_of(" ."), name.size()));
    const std::size_t lastDot = rest.rfind('.');
    std::string base;
    for (char c : rest.substr(0, lastDot)) {
      if (c != ' ' && c != '.' && base.size() < 6) base += c;
    }
    std::string extension;
    if (lastDot != std::string::npos) {
      for (char c : rest.substr(lastDot + 1)) {
        if (c != ' ' && extension.size() < 3) extension += c;
      }
    }
    for (int number = 1;; ++number) {
      const std::string digits = std::to_string(number);
      std::string made = upper(base.substr(0, 7 - digits.size())) + "~" + digits;
      if (!extension.empty()) made += "." + upper(extension);
      if (taken.insert(made).second) {
        result[name] = made;
        break;
      }
    }
  }
  return result;
}

// Directories of a few names and of many (named two ways inside), full of
// shared forms and stems, against the rule; with valid forms that hold a '~'
// (which a made name may be) and without, and with no upper case at all; in
// any order and in byte order.
TEST(ShortNames, DirectoriesOfEverySizeFollowTheRule) {
  std::mt19937 random(7);
  for (const std::string alphabet : {"abA1. ", "abA1~. ", "ab1~. "}) {
    for (const std::size_t count : {1u, 2u, 5u, 31u, 32u, 33u, 40u, 90u}) {
      for (int round = 0; round < 20; ++round) {
        std::set<std::string> unique;
        while (unique.size() < count) {
          std::string name;
          const std::size_t length = 1 + random() % 9;
          for (std::size_t i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
          unique.insert(name);
        }
        const std::vector<std::string> names(unique.begin(), unique.end());
        std::vector<std::string> shuffled = names;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        const auto expected = byTheRule(names);
        ASSERT_EQ(shortNames(shuffled), expected)
            << alphabet << ": " << count << " names, round " << round;
        ASSERT_EQ(shortNames(names), expected)
            << alphabet << ": " << count << " names in byte order, round " << round;
      }
    }
  }
}

// More stems than the namer keeps, and than its table has slots: the first
// of each made in upper case, and in lower case, far later in byte order,
// the second, which must not be given the ~1 of the first again once its
// stem is forgotten.
TEST(ShortNames, StemsBeyondThoseKeptFollowTheRule) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "A%05dxyz", i);
    names.push_back(name);
    std::snprintf(name, sizeof name, "a%05dxyz", i);
    names.push_back(name);
  }
  std::mt19937 random(11);
  std::vector<std::string> shuffled = names;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  const auto got = shortNames(shuffled);
  EXPECT_EQ(got, byTheRule(names));
  EXPECT_EQ(got.at("A00000xyz"), "A00000~1");
  EXPECT_EQ(got.at("a19999xyz"), "A19999~2");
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

TEST(ShortNames, StemsCutByLongerNumbersMeet) {
  // ABCDEF.TXT and ABCDEG.TXT differ in the sixth character, which ~10 cuts
  // off: the second stem's tenth name finds the first's ~10 to ~12 taken.
  // Few names, and as many as the hashed tables take.
  for (const int perStem : {12, 20}) {
    std::vector<std::string> hostNames;
    for (const char* stem : {"abcdef", "abcdeg"}) {
      for (int i = 0; i < perStem; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%02dx.txt", stem, i);
        hostNames.push_back(name);
      }
    }
    const auto names = shortNames(hostNames);
    EXPECT_EQ(names, byTheRule(hostNames)) << perStem;
    EXPECT_EQ(names.at("abcdef09x.txt"), "ABCDE~10.TXT");
    EXPECT_EQ(names.at("abcdeg08x.txt"), "ABCDEG~9.TXT");
    EXPECT_EQ(names.at("abcdeg09x.txt"), "ABCDE~" + std::to_string(perStem + 1) + ".TXT");
  }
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
  EXPECT_TRUE(validShortForm("abcdefgh.txt", form));
  EXPECT_EQ(form.view(), "ABCDEFGH.TXT");
  // A shorter form after a longer one: the bytes past it are cleared.
  ShortName a;
  a.assign("A");
  EXPECT_TRUE(validShortForm("a", form));
  EXPECT_TRUE(form == a);
  for (const char* invalid :
       {"", ".x", "x.", "123456789", "a.abcd", "a.b.c", "a..b", "a b", "a+b", "caf\xC3\xA9",
        "a\x7F", "abcdefghi.tx", "abcdefgh.txtx", "abcdefghijklm"}) {
    form.assign("KEPT");
    EXPECT_FALSE(validShortForm(invalid, form)) << invalid;
    EXPECT_EQ(form.view(), "KEPT") << invalid;
  }
}

// FNV-1a 64, the unkeyed hash the name tables once used.
constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = kFnvOffset;
  for (char ch : text) {
    hash = (hash ^ static_cast<unsigned char>(ch)) * kFnvPrime;
  }
  return hash;
}

// The slots of the namer's table for that many names: a power of two, at
// least 16 and at least two a name.
std::uint64_t tableSlots(std::size_t count) {
  std::uint64_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  return slots;
}

// Valid 8.3 names of eight characters whose FNV-1a value, masked to the table
// size, falls in the first `window` slots. The low bits of FNV-1a depend on
// the low bits alone and its prime is odd, so the last two characters can be
// solved for: for each wanted slot and last character, undo the last two
// steps to find what the state after six characters must be.
std::vector<std::string> craftedNames(std::size_t count, std::uint64_t mask, std::uint64_t window) {
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'()-@^_`{}~";
  std::uint64_t inverse = kFnvPrime;  // of the prime, modulo 2^64 (Newton's iteration)
  for (int i = 0; i < 6; ++i) inverse *= 2 - kFnvPrime * inverse;
  std::array<bool, 256> allowed{};
  for (char ch : alphabet) allowed[static_cast<unsigned char>(ch)] = true;

  // By the state's bits above the low byte: the low byte it must have once
  // the seventh character is mixed in, and the eighth character.
  struct Ending {
    std::uint8_t low;
    char last;
  };
  std::vector<std::vector<Ending>> endings((mask >> 8) + 1);
  for (std::uint64_t slot = 0; slot < window; ++slot) {
    for (char last : alphabet) {
      const std::uint64_t beforeLast = ((slot * inverse) & mask) ^ static_cast<unsigned char>(last);
      const std::uint64_t needed = (beforeLast * inverse) & mask;
      endings[needed >> 8].push_back({static_cast<std::uint8_t>(needed & 0xFF), last});
    }
  }

  std::vector<std::string> names;
  std::string name(8, ' ');
  for (std::uint64_t prefix = 0; names.size() < count; ++prefix) {
    std::uint64_t digits = prefix;
    for (int i = 0; i < 6; ++i, digits /= alphabet.size()) {
      name[static_cast<std::size_t>(i)] = alphabet[digits % alphabet.size()];
    }
    const std::uint64_t state = fnv1a(std::string_view(name).substr(0, 6)) & mask;
    for (const Ending& ending : endings[state >> 8]) {
      const auto seventh = static_cast<unsigned char>((state & 0xFF) ^ ending.low);
      if (!allowed[seventh] || names.size() == count) continue;
      name[6] = static_cast<char>(seventh);
      name[7] = ending.last;
      names.push_back(name);
    }
  }
  return names;
}

double secondsToAssign(ShortNamer& namer, const std::vector<std::string_view>& names,
                       std::vector<ShortName>& out) {
  const auto start = std::chrono::steady_clock::now();
  namer.assign(names, out);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ShortNames, NamesCraftedToCollideCostNoMoreThanOrdinaryOnes) {
  constexpr std::size_t kCount = 100000;
  constexpr std::uint64_t kWindow = 32;
  const std::uint64_t mask = tableSlots(kCount) - 1;
  const std::vector<std::string> crafted = craftedNames(kCount, mask, kWindow);
  ASSERT_EQ(crafted.size(), kCount);
  for (const std::string& name : crafted) {
    ShortName form;
    ASSERT_TRUE(validShortForm(name, form) && form.view() == name) << name;
    ASSERT_LT(fnv1a(name) & mask, kWindow) << name;
  }
  std::vector<std::string> ordinary;
  for (std::size_t i = 0; i < kCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%07zu", i);
    ordinary.push_back(name);
  }

  // Both in one arbitrary order, as a directory gives them, so that sorting costs the same.
  std::vector<std::string_view> craftedViews(crafted.begin(), crafted.end());
  std::vector<std::string_view> ordinaryViews(ordinary.begin(), ordinary.end());
  std::mt19937 shuffler(12345);
  std::shuffle(craftedViews.begin(), craftedViews.end(), shuffler);
  std::shuffle(ordinaryViews.begin(), ordinaryViews.end(), shuffler);
  std::vector<ShortName> out(kCount);
  ShortNamer namer;
  // The best of three of each, taken in turns, so that a busy machine does not decide.
  double craftedSeconds = 1e9;
  double ordinarySeconds = 1e9;
  for (int round = 0; round < 3; ++round) {
    ordinarySeconds = std::min(ordinarySeconds, secondsToAssign(namer, ordinaryViews, out));
    craftedSeconds = std::min(craftedSeconds, secondsToAssign(namer, craftedViews, out));
  }
  // Every crafted name is a distinct valid 8.3 name, so each keeps its own.
  for (std::size_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(out[i].view(), craftedViews[i]);
  }
  EXPECT_LT(craftedSeconds, 4 * ordinarySeconds)
      << "crafted " << craftedSeconds << " s, ordinary " << ordinarySeconds << " s";
}

TEST(ShortNames, AShortNameReusedComparesByItsTextAlone) {
  // A buffer that held a longer name first must equal one that never did.
  ShortName reused;
  reused.assign("LONGNAME.TXT");
  reused.assign("AB");
  ShortName fresh;
  fresh.append('A');
  fresh.append('B');
  EXPECT_EQ(reused.view(), "AB");
  EXPECT_TRUE(reused == fresh);
  ShortName other;
  other.assign("AC");
  EXPECT_FALSE(reused == other);
}

}  // namespace
}  // namespace vex
