#include "platform/posix/dir_key_index.h"

#include <utility>

namespace vex::posix {

namespace {

constexpr std::size_t kFirstSlots = 16;

// Inodes made one after another differ in their low bits alone: the mix
// spreads them over the table.
std::uint64_t mixed(std::uint64_t value) {
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9ULL;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

}  // namespace

std::size_t DirKeyIndex::home(const DirKey& key) const {
  const auto device = static_cast<std::uint64_t>(key.device);
  const std::uint64_t hash =
      mixed(static_cast<std::uint64_t>(key.inode) ^ (device << 32 | device >> 32));
  return static_cast<std::size_t>(hash) & (slots_.size() - 1);
}

std::size_t DirKeyIndex::slotOf(const DirKey& key) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = home(key);
  while (slots_[at].value != 0 && !(slots_[at].key == key)) {
    at = (at + 1) & mask;
  }
  return at;
}

std::uint64_t DirKeyIndex::find(const DirKey& key) const {
  return slots_.empty() ? 0 : slots_[slotOf(key)].value;
}

void DirKeyIndex::set(const DirKey& key, std::uint64_t value) {
  if ((size_ + 1) * 2 > slots_.size()) {
    grow();
  }
  Slot& slot = slots_[slotOf(key)];
  if (slot.value == 0) {
    ++size_;
  }
  slot.key = key;
  slot.value = value;
}

void DirKeyIndex::erase(const DirKey& key) {
  if (slots_.empty()) {
    return;
  }
  std::size_t hole = slotOf(key);
  if (slots_[hole].value == 0) {
    return;
  }
  slots_[hole].value = 0;
  --size_;
  // The keys after the hole that would no longer be found across it move
  // into it, so that every search still ends at its first empty slot.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = (hole + 1) & mask; slots_[at].value != 0; at = (at + 1) & mask) {
    const std::size_t wanted = home(slots_[at].key);
    // Whether wanted lies cyclically in (hole, at]: then the key stays.
    const bool stays =
        hole < at ? (wanted > hole && wanted <= at) : (wanted > hole || wanted <= at);
    if (stays) {
      continue;
    }
    slots_[hole] = slots_[at];
    slots_[at].value = 0;
    hole = at;
  }
}

void DirKeyIndex::grow() {
  std::vector<Slot> old =
      std::exchange(slots_, std::vector<Slot>(slots_.empty() ? kFirstSlots : slots_.size() * 2));
  for (const Slot& slot : old) {
    if (slot.value != 0) {
      slots_[slotOf(slot.key)] = slot;
    }
  }
}

}  // namespace vex::posix
