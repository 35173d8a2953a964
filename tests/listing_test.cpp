// A listing's lookup by a typed name: the entry a search just gave, passed
// as the likely one, never changes the answer.

#include "platform/drives/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vex {
namespace {

struct Named {
  const char* shortName;
  const char* longName;
};

Listing makeListing(const std::vector<Named>& entries) {
  Listing listing;
  for (const Named& named : entries) {
    ListingEntry entry;
    entry.shortName.assign(named.shortName);
    listing.add(entry, named.longName);
  }
  listing.seal();
  return listing;
}

TEST(Listing, ALikelyEntryGivesTheAnswerOfTheLookupWithoutOne) {
  const std::vector<std::vector<Named>> listings = {
      // In order of short names (a host directory), after the dots.
      {{".", ""}, {"..", ""}, {"ALPHA", "alpha"}, {"BETA~1.TXT", "beta long.txt"}, {"GAMMA", ""}},
      // In the order a FAT directory keeps them.
      {{".", ""}, {"..", ""}, {"GAMMA", ""}, {"ALPHA", "Alpha"}, {"BETA~1.TXT", "beta long.txt"}},
      // A damaged directory that gives one short name twice: the first is found.
      {{"ALPHA", "one"}, {"ALPHA", "two"}, {"BETA", ""}},
      {{"BETA", ""}, {"ALPHA", "one"}, {"ALPHA", "two"}},
  };
  const std::vector<std::string> components = {
      "alpha", "ALPHA", "beta~1.txt", "beta long.txt", "Gamma",
      "gamma", "beta",  "two",        "one",           "delta",
      ".",     "..",    "",           "alpha.",
  };
  for (std::size_t which = 0; which < listings.size(); ++which) {
    const Listing listing = makeListing(listings[which]);
    const std::size_t size = listing.entries().size();
    for (const std::string& component : components) {
      const ListingEntry* expected = listing.lookup(component);
      for (std::size_t near = 0; near <= size + 1; ++near) {
        EXPECT_EQ(listing.lookup(component, near), expected)
            << "listing " << which << ", " << component << " near " << near;
      }
      EXPECT_EQ(listing.lookup(component, static_cast<std::size_t>(-1)), expected);
    }
  }
  // The lookup itself still finds what it should.
  const Listing sorted = makeListing(listings[0]);
  EXPECT_EQ(sorted.lookup("beta~1.txt", 3), &sorted.entries()[3]);
  EXPECT_EQ(sorted.lookup("beta long.txt", 3), &sorted.entries()[3]);
  EXPECT_EQ(sorted.lookup("..", 1), nullptr);
  const Listing twice = makeListing(listings[2]);
  EXPECT_EQ(twice.lookup("alpha", 1), &twice.entries()[0]);
}

}  // namespace
}  // namespace vex
