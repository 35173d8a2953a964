#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "platform/byte_order.h"
#include "platform/sip_hash.h"

namespace vex {

/// An 8.3 name in a fixed buffer: up to 8 characters, optionally a dot and up
/// to 3 more. Fixed so that a directory of many entries costs no heap per name.
struct ShortName {
  std::array<char, 12> text{};
  std::uint8_t length = 0;

  std::string_view view() const { return {text.data(), length}; }
  void assign(std::string_view name);
  void append(char ch) { text[length++] = ch; }
  // The bytes past length are always 0, so the whole buffer compares at once.
  bool operator==(const ShortName& other) const {
    return length == other.length && text == other.text;
  }
};

/// A short name's whole buffer as two numbers that order as its text does:
/// the bytes past its length are 0, a byte no short name holds.
struct ShortNameOrder {
  std::uint64_t high;
  std::uint32_t low;
  bool operator<(const ShortNameOrder& other) const {
    return high != other.high ? high < other.high : low < other.low;
  }
};
inline ShortNameOrder shortNameOrderKey(const ShortName& name) {
  static_assert(sizeof(name.text) == 12);
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  std::memcpy(&high, name.text.data(), 8);
  std::memcpy(&low, name.text.data() + 8, 4);
  return {fromBigEndian(high), fromBigEndian(low)};
}

/// The key of the short-name tables, for a host that draws its own (without
/// a descriptor, say); before the first name is made. Otherwise one is drawn
/// from std::random_device.
void giveShortNameKey(SipKey key);

/// Is the byte allowed in an 8.3 name (letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~)?
bool isShortNameChar(unsigned char ch);

/// The name upper-cased, when that is a valid 8.3 name: base 1-8 allowed
/// characters, optionally a dot and an extension of 1-3. out is left as it
/// was when the name has none.
bool validShortForm(std::string_view hostName, ShortName& out);

/// The names of one directory and the places of their short names, where
/// the caller keeps them.
class ShortNameSlots {
 public:
  virtual std::size_t size() const = 0;
  virtual std::string_view name(std::size_t index) const = 0;
  virtual ShortName& shortName(std::size_t index) = 0;
  /// A word per name that the namer may use while it assigns, 0 again after;
  /// nullptr when the caller has none to lend, and the namer keeps its own.
  virtual std::uint32_t* link(std::size_t index) {
    (void)index;
    return nullptr;
  }
  /// True when the caller knows the names to stand in byte order already
  /// (it sorted them): the namer then does not compare them to find out.
  virtual bool inByteOrder() const { return false; }

 protected:
  ~ShortNameSlots() = default;
};

/// Assigns the short names of one directory. The same names always give the
/// same short names, whatever order they arrive in. Keeps its tables between
/// directories so that reading many directories reuses their memory.
class ShortNamer {
 public:
  /// out[i] receives the short name of names[i]. Names are taken in byte
  /// order: a name whose upper-cased form is a valid 8.3 name keeps it unless
  /// a name before it took it; every other name gets the VFAT-style BASE~N.EXT
  /// with the smallest free N. Valid forms are reserved before any ~N is made,
  /// so a made name never takes the form of a later valid name.
  void assign(std::span<const std::string_view> names, std::span<ShortName> out);
  /// The same over names kept elsewhere: slots.shortName(i) receives the
  /// short name of slots.name(i).
  void assign(ShortNameSlots& slots);

 private:
  struct Stem {
    ShortName key;  // base of up to 6 characters, a dot and the extension; empty: none
    std::uint32_t next = 0;
  };

  void resetTables(std::size_t count, ShortNameSlots& slots);
  std::uint32_t& linkOf(std::uint32_t index, ShortNameSlots& slots) {
    return ownLinks_ ? links_[index] : *slots.link(index);
  }
  /// Takes slots.shortName(index); false when another already has it.
  bool take(std::uint32_t index, ShortNameSlots& slots);
  /// The first ~N worth trying for the stem.
  std::uint32_t& nextNumber(const ShortName& stem, ShortNameSlots& slots);
  /// The stems stop being known all: the made names not taken are taken.
  void forgetStems(ShortNameSlots& slots);
  void assignMade(ShortNameSlots& slots);

  std::vector<std::uint32_t> order_;  // the names still to be given one, in byte order
  bool inOrder_ = false;              // the slots are in byte order: order_ is not needed, nor kept
  std::size_t made_ = 0;              // how many names get a made one
  // The names taken, chained by a keyed hash of the short name: 1 + the slot
  // index of a chain's first and, in linkOf, of the next; 0 ends it.
  std::vector<std::uint32_t> taken_;
  std::vector<std::uint32_t> links_;  // the chains' links when the slots lend none
  bool ownLinks_ = false;
  std::vector<Stem> stems_;  // the first ~N worth trying, per stem met lately
  std::size_t stemMask_ = 0;
  // Every stem met is in the table, at its mark: a made name of one digit,
  // which keeps its whole stem, then meets no other made name. Those names
  // are not taken while it holds (and no valid form holds a '~').
  bool stemsKnown_ = true;
  std::size_t stemCount_ = 0;
  std::vector<std::uint32_t> untaken_;  // the made names not taken, in a wide directory
  bool tildeForms_ = false;             // a valid form holds a '~', so may be a made name's
  // A directory of a few names (most of them) is named without hashing: the
  // names taken and the stems met are looked through one by one, here.
  static constexpr std::size_t kFewNames = 32;
  bool few_ = false;
  std::array<ShortName, kFewNames> fewTaken_{};
  std::size_t fewTakenCount_ = 0;
  std::array<Stem, kFewNames> fewStems_{};
  std::size_t fewStemCount_ = 0;
};

}  // namespace vex
