#include "platform/short_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "platform/sip_hash.h"

namespace vex {

namespace {

char upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

// The character as it may stand in a made name.
char shortChar(char ch) {
  const char up = upper(ch);
  return isShortNameChar(static_cast<unsigned char>(up)) ? up : '_';
}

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

std::size_t hashOf(std::string_view text) {
  static const SipKey key = randomKey();
  return static_cast<std::size_t>(sipHash24(key, text));
}

// The parts of a made name: the base (at most 6 characters are ever used) and
// the extension, by the VFAT rules.
void madeParts(std::string_view name, ShortName& base, ShortName& extension) {
  std::size_t first = 0;
  while (first < name.size() && (name[first] == ' ' || name[first] == '.')) {
    ++first;
  }
  const std::string_view rest = name.substr(first);
  const std::size_t lastDot = rest.rfind('.');
  const std::string_view before =
      lastDot == std::string_view::npos ? rest : rest.substr(0, lastDot);
  for (char ch : before) {
    if (base.length == 6) {
      break;
    }
    if (ch != ' ' && ch != '.') {
      base.append(shortChar(ch));
    }
  }
  if (lastDot == std::string_view::npos) {
    return;
  }
  for (char ch : rest.substr(lastDot + 1)) {
    if (extension.length == 3) {
      break;
    }
    if (ch != ' ') {
      extension.append(shortChar(ch));
    }
  }
}

int digitCount(std::uint32_t number) {
  int digits = 1;
  while (number >= 10) {
    number /= 10;
    ++digits;
  }
  return digits;
}

// BASE~N.EXT with the base cut so that the whole stays within 8 characters.
void madeName(const ShortName& base, const ShortName& extension, std::uint32_t number,
              ShortName& out) {
  const int digits = digitCount(number);
  const std::size_t keep = std::min<std::size_t>(base.length, static_cast<std::size_t>(7 - digits));
  out = ShortName{};
  for (std::size_t i = 0; i < keep; ++i) {
    out.append(base.text[i]);
  }
  out.append('~');
  char number_text[8];
  for (int i = digits - 1; i >= 0; --i) {
    number_text[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  for (int i = 0; i < digits; ++i) {
    out.append(number_text[i]);
  }
  if (extension.length == 0) {
    return;
  }
  out.append('.');
  for (std::size_t i = 0; i < extension.length; ++i) {
    out.append(extension.text[i]);
  }
}

// The largest N whose ~N still leaves room in 8 characters.
constexpr std::uint32_t kLastNumber = 9999999;

}  // namespace

void giveShortNameKey(SipKey key) { givenKey() = key; }

void ShortName::assign(std::string_view name) {
  length = static_cast<std::uint8_t>(std::min(name.size(), text.size()));
  std::memcpy(text.data(), name.data(), length);
}

bool isShortNameChar(unsigned char ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
    return true;
  }
  return std::strchr("!#$%&'()-@^_`{}~", ch) != nullptr && ch != 0;
}

bool validShortForm(std::string_view hostName, ShortName& out) {
  const std::size_t dot = hostName.find('.');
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
  out = ShortName{};
  for (std::size_t i = 0; i < hostName.size(); ++i) {
    const char ch = hostName[i];
    if (i == dot) {
      out.append('.');
      continue;
    }
    if (!isShortNameChar(static_cast<unsigned char>(ch))) {
      return false;
    }
    out.append(upper(ch));
  }
  return true;
}

namespace {

std::size_t slotsFor(std::size_t count) {
  std::size_t slots = 16;
  while (slots < 2 * count) {
    slots *= 2;
  }
  return slots;
}

}  // namespace

void ShortNamer::resetTables(std::size_t count) {
  const std::size_t slots = slotsFor(count);
  mask_ = slots - 1;
  taken_.assign(slots, 0);
}

bool ShortNamer::taken(const ShortName& name, std::span<const ShortName> out) const {
  for (std::size_t at = hashOf(name.view()) & mask_;; at = (at + 1) & mask_) {
    if (taken_[at] == 0) {
      return false;
    }
    if (out[taken_[at] - 1] == name) {
      return true;
    }
  }
}

bool ShortNamer::take(std::uint32_t index, std::span<ShortName> out) {
  const ShortName& name = out[index];
  std::size_t at = hashOf(name.view()) & mask_;
  while (taken_[at] != 0) {
    if (out[taken_[at] - 1] == name) {
      return false;
    }
    at = (at + 1) & mask_;
  }
  taken_[at] = index + 1;
  return true;
}

std::uint32_t& ShortNamer::nextNumber(const ShortName& stem) {
  std::size_t at = hashOf(stem.view()) & stemMask_;
  while (stemSlots_[at] != 0 && !(stems_[stemSlots_[at] - 1].key == stem)) {
    at = (at + 1) & stemMask_;
  }
  if (stemSlots_[at] == 0) {
    stems_.push_back({stem, 1});
    stemSlots_[at] = static_cast<std::uint32_t>(stems_.size());
  }
  return stems_[stemSlots_[at] - 1].next;
}

void ShortNamer::assign(std::span<const std::string_view> names, std::span<ShortName> out) {
  const std::size_t count = names.size();
  resetTables(count);
  order_.clear();
  // Who keeps a valid form and who gets which ~N follows byte order. When no
  // two names share a valid form, every valid form is kept whatever the
  // order, and only the names that get a made one need sorting.
  bool shared = false;
  for (std::uint32_t index = 0; index < count && !shared; ++index) {
    if (!validShortForm(names[index], out[index])) {
      order_.push_back(index);
    } else if (!take(index, out)) {
      shared = true;
    }
  }
  if (shared) {
    resetTables(count);
    order_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      order_[i] = static_cast<std::uint32_t>(i);
    }
    std::sort(order_.begin(), order_.end(),
              [&names](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
    // Valid forms are reserved before any ~N is made.
    std::size_t kept = 0;
    for (const std::uint32_t index : order_) {
      if (!validShortForm(names[index], out[index]) || !take(index, out)) {
        order_[kept++] = index;
      }
    }
    order_.resize(kept);
  } else {
    std::sort(order_.begin(), order_.end(),
              [&names](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });
  }
  assignMade(names, out);
}

void ShortNamer::assignMade(std::span<const std::string_view> names, std::span<ShortName> out) {
  const std::size_t stemSlots = slotsFor(order_.size());
  stemMask_ = stemSlots - 1;
  stemSlots_.assign(stemSlots, 0);
  stems_.clear();
  for (const std::uint32_t index : order_) {
    ShortName base;
    ShortName extension;
    madeParts(names[index], base, extension);
    ShortName stem = base;
    stem.append('.');
    for (std::size_t i = 0; i < extension.length; ++i) {
      stem.append(extension.text[i]);
    }
    // Every number below the stem's mark was found taken already, and names are never freed.
    std::uint32_t& next = nextNumber(stem);
    ShortName& candidate = out[index];
    for (; next <= kLastNumber; ++next) {
      madeName(base, extension, next, candidate);
      if (!taken(candidate, out)) {
        break;
      }
    }
    take(index, out);
  }
}

}  // namespace vex
