#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vex {

/// A small hash map in one array (open addressing, linear probing), for the
/// drive table's few live directories and listings: an insert allocates
/// nothing once the array has grown to the most held at once. A pointer from
/// find or a reference from operator[] is valid until the next insert of a
/// new key or erase.
template <class Key, class Value, class Hash>
class FlatMap {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  Value* find(const Key& key) {
    if (size_ == 0) {
      return nullptr;
    }
    for (std::size_t at = home(key);; at = next(at)) {
      Slot& slot = slots_[at];
      if (!slot.used) {
        return nullptr;
      }
      if (slot.key == key) {
        return &slot.value;
      }
    }
  }
  const Value* find(const Key& key) const { return const_cast<FlatMap*>(this)->find(key); }
  bool contains(const Key& key) const { return find(key) != nullptr; }

  /// The value of the key, a default one added when there was none.
  Value& operator[](const Key& key) {
    if (Value* known = find(key); known != nullptr) {
      return *known;
    }
    // At most half full, so that a search meets an empty slot soon.
    if ((size_ + 1) * 2 > slots_.size()) {
      grow();
    }
    std::size_t at = home(key);
    while (slots_[at].used) {
      at = next(at);
    }
    Slot& slot = slots_[at];
    slot.used = true;
    slot.key = key;
    slot.value = Value{};
    ++size_;
    return slot.value;
  }

  /// Removes the key; false when it was not there.
  bool erase(const Key& key) {
    if (size_ == 0) {
      return false;
    }
    std::size_t hole = home(key);
    for (;; hole = next(hole)) {
      if (!slots_[hole].used) {
        return false;
      }
      if (slots_[hole].key == key) {
        break;
      }
    }
    // The entries after the hole that could not have their own slot move
    // back into it, so that no search stops short at the hole.
    for (std::size_t at = next(hole); slots_[at].used; at = next(at)) {
      const std::size_t own = home(slots_[at].key);
      const bool between = hole <= at ? (hole < own && own <= at) : (hole < own || own <= at);
      if (between) {
        continue;
      }
      slots_[hole].key = slots_[at].key;
      slots_[hole].value = std::move(slots_[at].value);
      hole = at;
    }
    slots_[hole].used = false;
    slots_[hole].value = Value{};
    --size_;
    return true;
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
    bool used = false;
  };

  std::size_t home(const Key& key) const {
    return static_cast<std::size_t>(Hash{}(key)) & (slots_.size() - 1);
  }
  std::size_t next(std::size_t at) const { return (at + 1) & (slots_.size() - 1); }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
    size_ = 0;
    for (Slot& slot : old) {
      if (slot.used) {
        (*this)[slot.key] = std::move(slot.value);
      }
    }
  }

  std::vector<Slot> slots_;  // a power of two of them, or none
  std::size_t size_ = 0;
};

/// Spreads a 64-bit number over all bits, for FlatMap's low-bit slots.
inline std::uint64_t mixBits(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xFF51AFD7ED558CCDULL;
  value ^= value >> 33;
  return value;
}

}  // namespace vex
