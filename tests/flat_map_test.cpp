// The drive table's flat map against std::map, under hashes that crowd the
// keys together, where an erase must move the keys after it back.

#include "platform/drives/flat_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>

namespace vex {
namespace {

// All keys in the last slots, so that runs wrap around the end of the array.
struct CrowdingHash {
  std::uint64_t operator()(int key) const { return ~static_cast<std::uint64_t>(key % 3); }
};

struct SpreadingHash {
  std::uint64_t operator()(int key) const { return mixBits(static_cast<std::uint64_t>(key)); }
};

template <class Hash>
void agreesWithStdMap(unsigned seed) {
  FlatMap<int, int, Hash> flat;
  std::map<int, int> model;
  std::mt19937 random(seed);
  for (int step = 0; step < 20000; ++step) {
    const int key = static_cast<int>(random() % 40);
    switch (random() % 3) {
      case 0:
        flat[key] = step;
        model[key] = step;
        break;
      case 1:
        ASSERT_EQ(flat.erase(key), model.erase(key) == 1) << "step " << step;
        break;
      default:
        break;
    }
    ASSERT_EQ(flat.size(), model.size()) << "step " << step;
    for (int probe = 0; probe < 40; ++probe) {
      const int* found = flat.find(probe);
      const auto expected = model.find(probe);
      ASSERT_EQ(found != nullptr, expected != model.end()) << "step " << step << " key " << probe;
      if (found != nullptr) {
        ASSERT_EQ(*found, expected->second) << "step " << step << " key " << probe;
      }
    }
  }
}

TEST(FlatMap, FindsWhatStdMapFindsThroughInsertsErasesAndGrowth) {
  agreesWithStdMap<CrowdingHash>(1);
  agreesWithStdMap<CrowdingHash>(2);
  agreesWithStdMap<SpreadingHash>(3);
}

TEST(FlatMap, AnErasedValueIsLetGoAndAKnownKeyKeepsItsValue) {
  FlatMap<int, std::shared_ptr<int>, CrowdingHash> flat;
  const auto value = std::make_shared<int>(7);
  flat[1] = value;
  flat[4] = std::make_shared<int>(8);  // the same home slot: placed after 1
  EXPECT_EQ(flat[1], value);           // found, not added again
  EXPECT_EQ(flat.size(), 2U);
  EXPECT_TRUE(flat.erase(1));
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_FALSE(flat.erase(1));
  ASSERT_TRUE(flat.contains(4));
  EXPECT_EQ(**flat.find(4), 8);
}

}  // namespace
}  // namespace vex
