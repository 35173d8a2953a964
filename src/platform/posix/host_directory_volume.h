#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drives/flat_map.h"
#include "platform/drives/volume.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/dir_key.h"
#include "platform/posix/host_listing.h"
#include "platform/posix/outside_exchanges.h"
#include "platform/posix/read_ahead.h"
#include "platform/posix/stop_check.h"

namespace vex::posix {

/// Inodes made one after another differ in their low bits alone: the mix
/// spreads them over a table's slots.
struct DirKeyHash {
  std::uint64_t operator()(const DirKey& key) const {
    const auto device = static_cast<std::uint64_t>(key.device);
    return mixBits(static_cast<std::uint64_t>(key.inode) ^ (device << 32 | device >> 32));
  }
};

/// A host directory as a DOS drive: its root is the directory given (for C:
/// "/"), names are the short names made for each directory, attributes are
/// guessed from the file types, the write bits and dot names (or taken from
/// user.DOSATTRIB when asked to), and nothing above the root is reached.
///
/// The directories the drive layer holds are kept as nodes with their host
/// name and parent; of these only the root and the deepest few keep an open
/// descriptor (as many as the descriptor limit allows): the others are
/// reached again by name from the nearest open one above, each step checked
/// against the directory that stood there.
class HostDirectoryVolume final : public Volume {
 public:
  /// A way through a directory that may not be read: the start directory's
  /// path crosses it, so its name there is known without reading it.
  struct WayThrough {
    DirKey parent;
    std::string hostName;
  };

  /// Opens the root directory; throws std::runtime_error when it cannot.
  /// storedAttribute: see HostListingReader (empty: attributes are guessed).
  explicit HostDirectoryVolume(const std::string& rootPath,
                               HostListingReader::StoredAttribute storedAttribute = {});
  ~HostDirectoryVolume() override;

  DirId root() override { return rootId_; }
  void list(DirId dir, Listing& out) override;
  int enter(DirId dir, const Listing& listing, const ListingEntry& entry, DirId& child) override;
  Space space(DirId current) override;
  std::string label() override { return ""; }
  bool unchangedSince(DirId dir, const Stamp& stamp) override;
  void forget(DirId dir) override;

  /// The identity of the root directory.
  DirKey rootKey() const { return rootKey_; }
  /// The root's descriptor (for reading, or O_PATH where it may not be
  /// read), valid as long as the volume.
  int rootFd() const;
  /// Names a directory that may not be read can still show the way through.
  void addWayThrough(WayThrough way) { ways_.push_back(std::move(way)); }
  /// Whether the directory is the one with this identity.
  bool is(DirId dir, const DirKey& key) const;
  /// The host path of the directory, from the root given.
  std::string hostPath(DirId dir) const;
  /// From now on, once a subdirectory is entered (a walk is under way), the
  /// subdirectories of each directory listed are read ahead by `jobs`
  /// threads, started then. Nothing is read ahead for 1, nor where the
  /// descriptor limit leaves too little room for it.
  void startReadingAhead(unsigned jobs);
  /// From now on the readings of the drive, and the walk's waits for
  /// directories read ahead, ask stops between entries whether the run is
  /// to stop, and then throw StopAsked; null: never.
  void watch(StopCheck* stops);
  /// Nodes kept at the moment (for checks of memory use).
  std::size_t nodeCount() const { return live_; }

 private:
  // A count of exchanges the program never reaches.
  static constexpr std::uint64_t kNoExchanges = ~std::uint64_t{0};
  struct Node {
    std::uint64_t id = 0;      // 0: a free slot
    std::uint64_t parent = 0;  // 0 for the root
    std::string hostName;      // "" for the root
    Descriptor fd;             // closed for directories far from the current ones
    DirKey key;
    DirectoryFacts self;  // "." as its last stat showed it
    Stamp stamp;          // that stat's, when it still serves the next reading
    bool stampFresh = false;
    // The outside exchanges (outside_exchanges.h) before the last stat that
    // showed `stamp`: while there has been none since, a listing with that
    // stamp needs no stat. kNoExchanges until a stat was taken.
    std::uint64_t stampExchanges = kNoExchanges;
    void noteStamp(const Stamp& shown, std::uint64_t exchanges) {
      stamp = shown;
      stampExchanges = exchanges;
    }
    // key is what the parent's reading saw under the name, until a reading
    // of the directory itself confirms it.
    bool keyFromNote = false;
    bool readable = false;  // fd is open for reading (else O_PATH: we may not read it)
    bool consumed = false;  // a reading moved fd's offset
    std::size_t depth = 0;
    std::size_t children = 0;                // nodes below that name this one their parent
    bool held = true;                        // false once forgotten, kept only for its children
    bool scheduled = false;                  // its subdirectories are being read ahead
    std::unique_ptr<ReadAheadResult> ahead;  // its listing, read ahead, for the next reading
  };

  // What entering a directory learnt of it.
  struct Entered {
    DirKey key;
    DirectoryFacts self;
    Stamp stamp;
    std::uint64_t exchanges = 0;  // those before the look
    bool fromNote = false;
  };

  Node& node(DirId dir) { return nodeOf(dir.value); }
  /// The note of the entry in its parent's listing, when it still tells what
  /// a stat now would (nothing exchanged since) and names a directory not
  /// known already; else null.
  const EntryNote* noteOf(const Listing& listing, const ListingEntry& entry) const;
  /// The directory's own identity from its stat, the node's key (and what
  /// its "." shows in out) mended where the parent's note was wrong.
  void confirmKey(DirId dir, Node& at, int fd, Listing& out);
  Node& nodeOf(std::uint64_t id);
  Node* find(std::uint64_t id);
  const Node* find(std::uint64_t id) const;
  /// A free slot made the node of a new id.
  Node& takeSlot();
  /// The node's slot freed, its descriptor closed.
  void freeSlot(Node& gone);
  /// The directory's descriptor, opened again when it was closed; -1 (and
  /// errno) when that fails.
  int fdOf(std::uint64_t id);
  /// Opens a directory below parentFd, for reading where it may be read,
  /// else O_PATH (*readable tells which; null: for reading or not at all).
  /// When the descriptors run out, closes those of others and tries once
  /// more; throws when even that does not help. -1 and errno for every other
  /// failure.
  int openDirectory(int parentFd, const char* name, bool* readable);
  /// Hands a descriptor of the directory to the node, which reads it from the start.
  void giveDescriptor(Node& to, Descriptor fd, bool readable);
  bool shedDescriptors(int keepFd);
  void noteOpened(std::uint64_t id);
  void noteClosed(std::uint64_t id);
  void erase(std::uint64_t id);
  /// The listing read ahead for the node, when it is still what a reading
  /// now would give (nothing changed since); false otherwise.
  bool takeListingReadAhead(DirId dir, Node& at, const Stamp& now, Listing& out);
  /// Has the subdirectories of the listing from index `from` on read ahead.
  void readAheadBelow(Node& at, int fd, const Listing& listing, std::size_t from);

  std::string rootPath_;
  HostListingReader reader_;
  // The nodes in slots that are used again, so that a walk allocates none
  // once it is as deep as it goes: an id is its slot in the low 32 bits and
  // a number counted up in the high ones, so ids order as they were made.
  std::vector<std::unique_ptr<Node>> nodes_;  // a node stays where it is as others come
  std::vector<std::uint32_t> freeSlots_;
  std::size_t live_ = 0;
  std::uint64_t nextNumber_ = 1;
  FlatMap<DirKey, std::uint64_t, DirKeyHash> idOf_;  // node ids by identity
  // (depth, id) of the nodes with an open descriptor, in order: the
  // shallowest goes first when too many are open.
  std::vector<std::pair<std::size_t, std::uint64_t>> open_;
  std::size_t openBudget_ = 64;  // how many may stay open
  std::vector<WayThrough> ways_;
  ShortNamer wayNamer_;    // a way's name is shortened as if it stood alone
  DosTimeCache times_;     // of the directories' own times
  std::string enterName_;  // the name entered, its memory kept for the next
  std::string enterPath_;  // the same, followed by "/."
  DirKey rootKey_;
  DirId rootId_;
  HostListingReader::StoredAttribute storedAttribute_;
  StopCheck* stops_ = nullptr;
  unsigned readAheadJobs_ = 1;            // the threads a walk reads ahead with (1: none)
  bool walking_ = false;                  // a subdirectory was entered since reading ahead began
  std::unique_ptr<ReadAhead> readAhead_;  // last: its threads stop before the nodes go
};

}  // namespace vex::posix
