/*
 * Keeps a directory tree in one growing vector of nodes, where an index serves as directory id,
 * entry ref and parent link. Both add and remove change the tree and raise version_. A listing
 * copies a directory's children out under that version, enter turns a listed entry back into an
 * id, and unchangedSince compares the stamp with the current version. Nodes are never erased, so
 * an index handed out earlier keeps naming the same node.
 */
#include "support/memory_volume.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dos_clock.h"

namespace vex::test {

namespace {

// Folds only a to z, whatever the locale; other bytes must match exactly when names are compared.
std::string upperText(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  return out;
}

ListingEntry listingEntry(const DirEntry& entry, std::string_view name, std::size_t ref) {
  ListingEntry out;
  // Twelve characters hold 8 + dot + 3; a longer name is cut here without an error.
  out.shortName.assign(name.substr(0, 12));
  out.attribute = static_cast<std::uint8_t>(entry.attribute);
  out.linkedDirectory = entry.linkedDirectory;
  out.time = packTime(entry.hour, entry.minute, entry.second);
  out.date = packDate(entry.year, entry.month, entry.day);
  out.size = entry.size;
  out.ref = ref;
  return out;
}

bool isLabel(const DirEntry& entry) { return entry.attribute == kVolumeLabel; }

}  // namespace

MemoryVolume::MemoryVolume(const DriveSetup& setup) : setup_(setup) {
  Node root;
  root.entry.attribute = kDirectory;
  // The root must be the first node: add takes index 0 to mean "no such child", and list gives
  // index 0 no dot entries.
  nodes_.push_back(root);
}

void MemoryVolume::add(std::string_view path, const DirEntry& entry) {
  std::size_t parent = 0;
  while (true) {
    const std::size_t slash = path.find('\\');
    const std::string_view name = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    // A leading, doubled or trailing backslash ends up here as well.
    if (name.empty()) {
      throw std::invalid_argument("memory volume: empty name in a path");
    }
    std::size_t found = 0;
    for (const std::size_t child : nodes_[parent].children) {
      if (upperText(nodes_[child].entry.name) == upperText(name)) {
        found = child;
        break;
      }
    }
    // On an empty volume "DOS\EDIT.COM" makes DOS as node 1, then EDIT.COM as node 2 with parent
    // 1. The last name also starts as a directory, until the given entry replaces it below.
    if (found == 0) {
      Node node;
      node.parent = parent;
      node.entry.name = std::string(name);
      node.entry.attribute = kDirectory;
      found = nodes_.size();
      nodes_.push_back(node);
      // The parent is indexed afresh, because push_back may have moved the nodes and a reference
      // taken earlier would dangle.
      nodes_[parent].children.push_back(found);
    }
    if (last) {
      // A directory made earlier as a parent takes the line's details in its place.
      nodes_[found].entry = entry;
      // The name in the path wins over the one in the entry.
      nodes_[found].entry.name = std::string(name);
      break;
    }
    parent = found;
    path.remove_prefix(slash + 1);
  }
  ++version_;
}

void MemoryVolume::remove(std::string_view path) {
  std::size_t at = 0;
  while (!path.empty()) {
    const std::size_t slash = path.find('\\');
    const std::string_view name = path.substr(0, slash);
    const auto& children = nodes_[at].children;
    const auto found = std::find_if(children.begin(), children.end(), [&](std::size_t child) {
      return upperText(nodes_[child].entry.name) == upperText(name);
    });
    if (found == children.end()) {
      throw std::invalid_argument("memory volume: nothing to remove at " + std::string(name));
    }
    at = *found;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  // An empty path skips the walk and arrives here.
  if (at == 0) {
    throw std::invalid_argument("memory volume: the root stays");
  }
  auto& siblings = nodes_[nodes_[at].parent].children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), at));
  // Its nodes stay, marked, so that the ids of the others stay too.
  std::vector<std::size_t> below{at};
  while (!below.empty()) {
    // The reference holds because nodes_ does not grow in this loop; only the work list does.
    Node& gone = nodes_[below.back()];
    below.pop_back();
    gone.removed = true;
    below.insert(below.end(), gone.children.begin(), gone.children.end());
  }
  ++version_;
}

void MemoryVolume::list(DirId dir, Listing& out) {
  out.clear();
  // Set before the check for a removed directory, so a failed listing carries the version too.
  out.stamp.words[0] = version_;
  const Node& node = nodes_.at(dir.value);
  if (node.removed) {
    out.failure = 76;
    return;
  }
  if (dir.value != 0) {
    // Both dot entries take this directory's date and time, ".." included; only their refs differ.
    DirEntry dots = node.entry;
    dots.attribute = kDirectory;
    dots.size = 0;
    dots.linkedDirectory = false;
    out.add(listingEntry(dots, ".", dir.value));
    out.add(listingEntry(dots, "..", node.parent));
  }
  for (const std::size_t child : node.children) {
    if (!isLabel(nodes_[child].entry)) {
      out.add(listingEntry(nodes_[child].entry, nodes_[child].entry.name, child));
    }
  }
  out.seal();
}

// Goes by the entry's ref alone, so "." and ".." work like other directories. On failure child is
// left untouched.
int MemoryVolume::enter(DirId, const Listing&, const ListingEntry& entry, DirId& child) {
  if (entry.ref >= nodes_.size() || nodes_[entry.ref].removed ||
      (nodes_[entry.ref].entry.attribute & kDirectory) == 0) {
    return 76;
  }
  child = DirId{entry.ref};
  return 0;
}

Space MemoryVolume::space(DirId) {
  Space space;
  space.known = true;
  diskSpaceFromGeometry(setup_.sectorsPerCluster, setup_.bytesPerSector, setup_.freeClusters,
                        setup_.totalClusters, space.totalBytes, space.freeBytes);
  // Only the low byte is reported, while the call above gets the full number: 260 gives 4 here.
  space.sectorsPerCluster = setup_.sectorsPerCluster & 0xFF;
  space.bytesPerSector = setup_.bytesPerSector;
  return space;
}

std::string MemoryVolume::label() {
  for (const std::size_t child : nodes_[0].children) {
    const DirEntry& entry = nodes_[child].entry;
    if (!isLabel(entry)) {
      continue;
    }
    // Stored as 11 characters; the table writes it as a name with a dot.
    std::string label = entry.name;
    // "AB.C" becomes "AB", six blanks and "C"; "WORKDISK.001" needs no padding. The min keeps the
    // unsigned subtraction from wrapping when the dot stands beyond position 8.
    if (const std::size_t dot = label.find('.'); dot != std::string::npos) {
      label = label.substr(0, dot) + std::string(8 - std::min<std::size_t>(dot, 8), ' ') +
              label.substr(dot + 1);
    }
    while (!label.empty() && label.back() == ' ') {
      label.pop_back();
    }
    return label;
  }
  return "";
}

// One counter serves the whole volume, so a change in any directory makes the stamps of all others
// out of date.
bool MemoryVolume::unchangedSince(DirId, const Stamp& stamp) { return stamp.words[0] == version_; }

}  // namespace vex::test
