#include "platform/short_names.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "platform/sip_hash.h"

namespace vex {

namespace {

// Per byte, its upper-cased form when it may stand in an 8.3 name, else 0;
// and the character it becomes in a made name: that form, or '_', and 0 for
// the blanks and dots a made name drops. Every byte of every name passes
// here, so the tests are made once, by the compiler.
struct ShortForms {
  std::array<char, 256> valid{};
  std::array<char, 256> made{};
};

// The characters of an 8.3 name besides the letters and digits.
constexpr std::string_view kShortNameSigns = "!#$%&'()-@^_`{}~";

constexpr ShortForms makeShortForms() {
  ShortForms table;
  for (std::size_t ch = 1; ch < table.valid.size(); ++ch) {
    const char c = static_cast<char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kShortNameSigns.find(c) != std::string_view::npos) {
      table.valid[ch] = c;
    } else if (c >= 'a' && c <= 'z') {
      table.valid[ch] = static_cast<char>(c - 'a' + 'A');
    }
  }
  for (std::size_t ch = 0; ch < table.made.size(); ++ch) {
    table.made[ch] = table.valid[ch] != 0 ? table.valid[ch] : '_';
  }
  table.made[static_cast<unsigned char>(' ')] = 0;
  table.made[static_cast<unsigned char>('.')] = 0;
  return table;
}

constexpr ShortForms kShortForms = makeShortForms();

// The key of the name tables, drawn once per process unless the host gave
// one. An unkeyed hash lets anyone who may create files pick names that
// share one probe sequence and make reading the directory quadratic.
std::optional<SipKey>& givenKey() {
  static std::optional<SipKey> key;
  return key;
}

SipKey randomKey() {
  if (givenKey()) {
    return *givenKey();
  }
  std::random_device device;
  const std::uint64_t high = (static_cast<std::uint64_t>(device()) << 32) | device();
  const std::uint64_t low = (static_cast<std::uint64_t>(device()) << 32) | device();
  return {high, low};
}

// A short name's whole buffer: the bytes past its length are 0, so two
// names are the same exactly when their buffers are.
std::size_t hashOf(const ShortName& name) {
  static const SipKey key = randomKey();
  std::uint64_t first = 0;
  std::uint32_t last = 0;
  std::memcpy(&first, name.text.data(), 8);
  std::memcpy(&last, name.text.data() + 8, 4);
  return static_cast<std::size_t>(sipHash24Of12(key, first, last));
}

// The stem of a made name, by the VFAT rules: its base (at most 6
// characters are ever used), a dot and its extension; and the base's length.
// Built in a local buffer: a store through a ShortName& might touch the
// name's bytes, as far as the compiler knows, and would make it reload them
// at every character.
void madeStem(std::string_view name, ShortName& stem, std::size_t& baseLength) {
  const std::array<char, 256>& made = kShortForms.made;
  std::size_t first = 0;
  while (first < name.size() && (name[first] == ' ' || name[first] == '.')) {
    ++first;
  }
  const std::string_view rest = name.substr(first);
  const std::size_t lastDot = rest.rfind('.');
  const std::size_t beforeEnd = lastDot == std::string_view::npos ? rest.size() : lastDot;
  ShortName part;
  std::size_t length = 0;
  for (std::size_t i = 0; i < beforeEnd && length < 6; ++i) {
    const char ch = made[static_cast<unsigned char>(rest[i])];
    if (ch != 0) {
      part.text[length++] = ch;
    }
  }
  baseLength = length;
  part.text[length++] = '.';
  if (lastDot != std::string_view::npos) {
    // No dot stands after the last one: of what the table drops, only blanks.
    const std::size_t end = length + 3;
    for (std::size_t i = lastDot + 1; i < rest.size() && length < end; ++i) {
      const char ch = made[static_cast<unsigned char>(rest[i])];
      if (ch != 0) {
        part.text[length++] = ch;
      }
    }
  }
  part.length = static_cast<std::uint8_t>(length);
  stem = part;
}

// BASE~N.EXT with the base cut so that the whole stays within 8 characters.
// Built in a local buffer, as the stem is.
void madeName(const ShortName& stem, std::size_t baseLength, std::uint32_t number, ShortName& out) {
  char digits[10];
  std::size_t digitCount = 0;
  do {
    digits[digitCount++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  const std::size_t keep = std::min<std::size_t>(baseLength, 7 - digitCount);
  // Every byte of the stem lies within the made name, and those from keep
  // on are written over: the tilde and the digits reach past the base, and
  // the extension keeps its place or moves right.
  ShortName made = stem;
  std::size_t at = keep;
  made.text[at++] = '~';
  while (digitCount != 0) {
    made.text[at++] = digits[--digitCount];
  }
  // The dot and the extension, when there is one.
  if (stem.length > baseLength + 1) {
    for (std::size_t i = baseLength; i < stem.length; ++i) {
      made.text[at++] = stem.text[i];
    }
  }
  made.length = static_cast<std::uint8_t>(at);
  out = made;
}

// The largest N whose ~N still leaves room in 8 characters.
constexpr std::uint32_t kLastNumber = 9999999;

}  // namespace

void giveShortNameKey(SipKey key) { givenKey() = key; }

void ShortName::assign(std::string_view name) {
  length = static_cast<std::uint8_t>(std::min(name.size(), text.size()));
  std::memcpy(text.data(), name.data(), length);
  std::fill(text.begin() + length, text.end(), '\0');
}

bool isShortNameChar(unsigned char ch) { return kShortForms.valid[ch] != 0; }

bool validShortForm(std::string_view hostName, ShortName& out) {
  // Nothing longer than 8 + 1 + 3 can be one: most long host names end here.
  if (hostName.empty() || hostName.size() > 12) {
    return false;
  }
  // One pass that finds the dot and upper-cases, into a local buffer so that
  // the stores of its bytes are not taken to touch the name.
  const std::array<char, 256>& forms = kShortForms.valid;
  ShortName form;
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < hostName.size(); ++i) {
    const char ch = hostName[i];
    if (ch == '.') {
      if (dot != std::string_view::npos) {
        return false;
      }
      dot = i;
      form.text[i] = '.';
      continue;
    }
    const char upper = forms[static_cast<unsigned char>(ch)];
    if (upper == 0) {
      return false;
    }
    form.text[i] = upper;
  }
  const std::size_t baseLength = dot == std::string_view::npos ? hostName.size() : dot;
  if (baseLength < 1 || baseLength > 8) {
    return false;
  }
  if (dot != std::string_view::npos) {
    const std::size_t extensionLength = hostName.size() - dot - 1;
    if (extensionLength < 1 || extensionLength > 3) {
      return false;
    }
  }
  form.length = static_cast<std::uint8_t>(hostName.size());
  out = form;
  return true;
}

namespace {

// Stems known at most, in twice as many slots: past that, a stem forgotten
// starts again from ~1, which finds the same number, only later. The table
// stays small beside the listing of the widest directory (8,192 slots are
// 160 KiB).
constexpr std::size_t kMostStems = 4096;

// A valid form that holds a '~' may be what a name is made into.
bool holdsTilde(const ShortName& name) {
  return std::memchr(name.text.data(), '~', name.length) != nullptr;
}

bool holdsUpperCase(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
}

}  // namespace

void ShortNamer::resetTables(std::size_t count, ShortNameSlots& slots) {
  few_ = count <= kFewNames;
  fewTakenCount_ = 0;
  fewStemCount_ = 0;
  ownLinks_ = false;
  if (few_) {
    return;
  }
  // Four names a chain on average: a lookup that finds nothing follows four
  // links on average, and a directory of many names pays a byte a name here
  // besides the link, which the caller's entry lends when it can.
  // A power of two, so a hash finds its chain with a mask.
  taken_.assign(std::bit_ceil(std::max<std::size_t>(16, count / 4)), 0);
  ownLinks_ = count != 0 && slots.link(0) == nullptr;
  if (ownLinks_) {
    links_.assign(count, 0);
  }
}

bool ShortNamer::take(std::uint32_t index, ShortNameSlots& slots) {
  const ShortName& name = slots.shortName(index);
  if (few_) {
    for (std::size_t i = 0; i < fewTakenCount_; ++i) {
      if (fewTaken_[i] == name) {
        return false;
      }
    }
    fewTaken_[fewTakenCount_++] = name;
    return true;
  }
  std::uint32_t& first = taken_[hashOf(name) & (taken_.size() - 1)];
  for (std::uint32_t at = first; at != 0; at = linkOf(at - 1, slots)) {
    if (slots.shortName(at - 1) == name) {
      return false;
    }
  }
  linkOf(index, slots) = first;
  first = index + 1;
  return true;
}

std::uint32_t& ShortNamer::nextNumber(const ShortName& stem, ShortNameSlots& slots) {
  if (few_) {
    for (std::size_t i = 0; i < fewStemCount_; ++i) {
      if (fewStems_[i].key == stem) {
        return fewStems_[i].next;
      }
    }
    // At most one stem a name: there is always room.
    Stem& added = fewStems_[fewStemCount_++];
    added.key = stem;
    added.next = 1;
    return added.next;
  }
  const std::size_t home = hashOf(stem) & stemMask_;
  if (stemsKnown_) {
    // Open addressing, at most half full: every stem met is found. A stem
    // is never empty, it holds the dot at least.
    std::size_t at = home;
    for (; stems_[at].key.length != 0; at = (at + 1) & stemMask_) {
      if (stems_[at].key == stem) {
        return stems_[at].next;
      }
    }
    if (2 * (stemCount_ + 1) <= stems_.size()) {
      ++stemCount_;
      stems_[at].key = stem;
      stems_[at].next = 1;
      return stems_[at].next;
    }
    forgetStems(slots);
  }
  // One stem a slot from here on, the one met last there: a stem put
  // further on before is not found again, and starts from ~1.
  Stem& slot = stems_[home];
  if (!(slot.key == stem)) {
    slot.key = stem;
    slot.next = 1;
  }
  return slot.next;
}

void ShortNamer::forgetStems(ShortNameSlots& slots) {
  stemsKnown_ = false;
  for (const std::uint32_t index : untaken_) {
    take(index, slots);
  }
  untaken_.clear();
}

namespace {

class SpanSlots final : public ShortNameSlots {
 public:
  SpanSlots(std::span<const std::string_view> names, std::span<ShortName> out)
      : names_(names), out_(out) {}
  std::size_t size() const override { return names_.size(); }
  std::string_view name(std::size_t index) const override { return names_[index]; }
  ShortName& shortName(std::size_t index) override { return out_[index]; }

 private:
  std::span<const std::string_view> names_;
  std::span<ShortName> out_;
};

}  // namespace

void ShortNamer::assign(std::span<const std::string_view> names, std::span<ShortName> out) {
  SpanSlots slots(names, out);
  assign(slots);
}

void ShortNamer::assign(ShortNameSlots& slots) {
  const std::size_t count = slots.size();
  const auto byName = [&slots](std::uint32_t a, std::uint32_t b) {
    return slots.name(a) < slots.name(b);
  };
  // Names already in byte order (as a host reader hands them) need no table
  // of their order: a directory of many names saves 4 bytes a name.
  inOrder_ = true;
  if (!slots.inByteOrder()) {
    for (std::size_t i = 1; i < count && inOrder_; ++i) {
      inOrder_ = !(slots.name(i) < slots.name(i - 1));
    }
  }
  resetTables(count, slots);
  order_.clear();
  made_ = 0;
  // A name still to be given a made one is marked by an empty short name.
  const auto toMake = [this, &slots](std::uint32_t index) {
    slots.shortName(index) = ShortName{};
    ++made_;
    if (!inOrder_) {
      order_.push_back(index);
    }
  };
  // Who keeps a valid form and who gets which ~N follows byte order. When no
  // two names share a valid form, every valid form is kept whatever the
  // order, and only the names that get a made one need sorting.
  // Two names share a form only where one holds the upper case of the
  // other's letter, so in byte order a name without an upper-case letter
  // comes after every name it shares its form with. Until a form is taken
  // that holds one, or a '~' (which a made name may be), the forms of such
  // names need not be taken.
  bool shared = false;
  bool takeForms = !inOrder_;
  tildeForms_ = false;
  for (std::uint32_t index = 0; index < count && !shared; ++index) {
    const std::string_view name = slots.name(index);
    ShortName& form = slots.shortName(index);
    if (!validShortForm(name, form)) {
      toMake(index);
      continue;
    }
    const bool tilde = holdsTilde(form);
    tildeForms_ = tildeForms_ || tilde;
    takeForms = takeForms || tilde || holdsUpperCase(name);
    if (takeForms && !take(index, slots)) {
      shared = true;
    }
  }
  if (shared) {
    resetTables(count, slots);
    order_.clear();
    made_ = 0;
    if (!inOrder_) {
      order_.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        order_[i] = static_cast<std::uint32_t>(i);
      }
      std::sort(order_.begin(), order_.end(), byName);
    }
    // Valid forms are reserved before any ~N is made.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t index = inOrder_ ? static_cast<std::uint32_t>(i) : order_[i];
      const bool valid = validShortForm(slots.name(index), slots.shortName(index));
      tildeForms_ = tildeForms_ || (valid && holdsTilde(slots.shortName(index)));
      if (!valid || !take(index, slots)) {
        slots.shortName(index) = ShortName{};
        ++made_;
        if (!inOrder_) {
          order_[kept++] = index;
        }
      }
    }
    order_.resize(kept);
  } else if (!inOrder_) {
    std::sort(order_.begin(), order_.end(), byName);
  }
  assignMade(slots);
  if (!few_ && !ownLinks_) {
    for (std::size_t i = 0; i < count; ++i) {
      *slots.link(i) = 0;
    }
  }
}

void ShortNamer::assignMade(ShortNameSlots& slots) {
  std::size_t stemSlots = 16;
  while (stemSlots < 2 * made_ && stemSlots < 2 * kMostStems) {
    stemSlots *= 2;
  }
  stemMask_ = stemSlots - 1;
  stemsKnown_ = true;
  stemCount_ = 0;
  untaken_.clear();
  if (!few_) {
    stems_.assign(stemSlots, Stem{});
  }
  const std::size_t count = inOrder_ ? slots.size() : order_.size();
  // Names in byte order often share the stem of the one made before: its
  // mark is where it was, no other stem having been looked up since.
  ShortName lastStem;
  std::uint32_t* lastNext = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t index = inOrder_ ? static_cast<std::uint32_t>(i) : order_[i];
    if (inOrder_ && slots.shortName(index).length != 0) {
      continue;
    }
    ShortName stem;
    std::size_t baseLength = 0;
    madeStem(slots.name(index), stem, baseLength);
    // Every number below the stem's mark is taken already, and names are
    // never freed: the mark passes every number tried, the one taken here
    // too, so the next name of the stem starts at the first it may find free.
    if (lastNext == nullptr || !(stem == lastStem)) {
      lastNext = &nextNumber(stem, slots);
      lastStem = stem;
    }
    std::uint32_t& next = *lastNext;
    // A number of one digit keeps the whole base, so BASE~N.EXT is made from
    // this stem alone, and from no other number: while every stem is known
    // at its mark, no made name holds it yet, and no valid form with a '~'
    // may. Longer numbers cut the base, and stems meet there.
    const bool alone = stemsKnown_ && !tildeForms_;
    // take() both looks the candidate up and, when free, takes it: one hash
    // and one walk of its chain a number tried.
    ShortName& candidate = slots.shortName(index);
    while (next <= kLastNumber) {
      const std::uint32_t number = next++;
      madeName(stem, baseLength, number, candidate);
      if (alone && number <= 9) {
        // Should the stems be forgotten, it is taken then: at most nine a
        // stem known.
        if (!few_) {
          untaken_.push_back(index);
        }
        break;
      }
      if (take(index, slots)) {
        break;
      }
    }
  }
}

}  // namespace vex
