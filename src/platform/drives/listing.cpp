/*
 * Keeps the entries of one directory and finds them by name. Entries sit in one array and their
 * long names in one string buffer, tied together by offset and length. Once everything is added,
 * seal either notes that the entries already stand in short-name order or sorts an index of them;
 * lookup then does a binary search by whichever seal chose, and falls back on a scan of the long
 * names.
 */
#include "platform/drives/listing.h"

#include <algorithm>

#include "platform/name_match.h"

namespace vex {

namespace {

// Told by length first: it is asked of every entry of a listing.
bool isDotName(std::string_view name) {
  return (name.size() == 1 && name[0] == '.') ||
         (name.size() == 2 && name[0] == '.' && name[1] == '.');
}

}  // namespace

void Listing::clear() {
  entries_.clear();
  names_.clear();
  byShort_.clear();
  sorted_ = false;
  failure = 0;
  stamp = Stamp{};
  notes.clear();
}

ListingEntry& Listing::add(const ListingEntry& entry, std::string_view longName) {
  ListingEntry& added = entries_.emplace_back(entry);
  // Taken before the append, so it is where the name will begin: after a first name of 3 bytes the
  // next one starts at 4, past the zero byte.
  added.nameOffset = static_cast<std::uint32_t>(names_.size());
  added.nameLength = static_cast<std::uint16_t>(longName.size());
  names_.append(longName);
  names_.push_back('\0');
  return added;
}

std::uint32_t Listing::addName(std::string_view name) {
  const auto offset = static_cast<std::uint32_t>(names_.size());
  names_.append(name);
  names_.push_back('\0');
  return offset;
}

void Listing::seal() {
  byShort_.clear();
  const auto less = [this](std::uint32_t a, std::uint32_t b) {
    return entries_[a].shortName.view() < entries_[b].shortName.view();
  };
  // The dots first and the rest in order (a host directory): no index.
  std::size_t first = 0;
  while (first < entries_.size() && isDotName(entries_[first].shortName.view())) {
    ++first;
  }
  // An empty listing, or one of dots alone, counts as sorted. A dot entry further on ends the
  // sorted case, since the binary search covers everything from sortedFrom_ on.
  sorted_ = true;
  for (std::size_t i = first; i < entries_.size() && sorted_; ++i) {
    sorted_ = !isDotName(entries_[i].shortName.view()) &&
              (i == first || !(shortNameOrderKey(entries_[i].shortName) <
                               shortNameOrderKey(entries_[i - 1].shortName)));
  }
  if (sorted_) {
    sortedFrom_ = first;
    return;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!isDotName(entries_[i].shortName.view())) {
      byShort_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  // Stable, so that of equal short names the one listed first stays first and is what lower_bound
  // finds. For B, A after two dots the index becomes 3, 2.
  std::stable_sort(byShort_.begin(), byShort_.end(), less);
}

const ListingEntry* Listing::lookup(std::string_view component, std::size_t near) const {
  // Twelve is the longest short name: eight characters, a dot and three more. A longer component
  // goes straight to the long names.
  if (component.size() <= 12 && !isDotName(component)) {
    ShortName wanted;
    for (char ch : component) {
      wanted.append(upperDos(ch));
    }
    // In order of short names, the entry is the first of its short name:
    // the one the search below finds.
    if (sorted_ && near >= sortedFrom_ && near < entries_.size() &&
        entries_[near].shortName == wanted &&
        (near == sortedFrom_ || !(entries_[near - 1].shortName == wanted))) {
      return &entries_[near];
    }
    if (sorted_) {
      const auto from = entries_.begin() + static_cast<std::ptrdiff_t>(sortedFrom_);
      const auto at = std::lower_bound(from, entries_.end(), wanted.view(),
                                       [](const ListingEntry& entry, std::string_view name) {
                                         return entry.shortName.view() < name;
                                       });
      if (at != entries_.end() && at->shortName.view() == wanted.view()) {
        return &*at;
      }
    } else {
      const auto at = std::lower_bound(byShort_.begin(), byShort_.end(), wanted.view(),
                                       [this](std::uint32_t index, std::string_view name) {
                                         return entries_[index].shortName.view() < name;
                                       });
      if (at != byShort_.end() && entries_[*at].shortName.view() == wanted.view()) {
        return &entries_[*at];
      }
    }
  }
  const std::size_t at = nextByLongName(component, 0);
  return at < entries_.size() ? &entries_[at] : nullptr;
}

// A linear scan. To go on to the next match, pass the last result plus one; a `from` at or past
// the end gives entries().size().
std::size_t Listing::nextByLongName(std::string_view name, std::size_t from) const {
  if (name.empty() || isDotName(name)) {
    return entries_.size();
  }
  for (std::size_t i = from; i < entries_.size(); ++i) {
    const ListingEntry& entry = entries_[i];
    if (entry.nameLength != 0 && !isDotName(entry.shortName.view()) &&
        sameIgnoringCase(longName(entry), name)) {
      return i;
    }
  }
  return entries_.size();
}

const ListingEntry* Listing::findExactName(std::string_view name) const {
  for (const ListingEntry& entry : entries_) {
    if (entry.nameLength != 0 && longName(entry) == name && !isDotName(entry.shortName.view())) {
      return &entry;
    }
  }
  // A second pass, so that a long name anywhere in the listing wins over a short name that comes
  // earlier. Both passes heed case.
  for (const ListingEntry& entry : entries_) {
    if (entry.shortName.view() == name && !isDotName(name)) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace vex
