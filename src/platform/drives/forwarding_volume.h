/*
 * Hands the calls it overrides straight to a wrapped volume, arguments and results unchanged, so a
 * derived class overrides just what it alters.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/drives/volume.h"

namespace vex {

/// A Volume that is another one until a derived class changes a call.
class ForwardingVolume : public Volume {
 public:
  explicit ForwardingVolume(Volume& volume) : volume_(volume) {}

  DirId root() override { return volume_.root(); }
  void list(DirId dir, Listing& out) override { volume_.list(dir, out); }
  int enter(DirId dir, const Listing& listing, const ListingEntry& entry, DirId& child) override {
    return volume_.enter(dir, listing, entry, child);
  }
  Space space(DirId current) override { return volume_.space(current); }
  std::string label() override { return volume_.label(); }
  // Goes with list: a derived class that puts its own stamps in a listing must also compare them
  // here.
  bool unchangedSince(DirId dir, const Stamp& stamp) override {
    return volume_.unchangedSince(dir, stamp);
  }
  bool lastingIdentity(DirId dir, std::uint64_t& identity) override {
    return volume_.lastingIdentity(dir, identity);
  }
  void forget(DirId dir) override { volume_.forget(dir); }

 protected:
  // Held by reference, not owned: the wrapped volume must outlive this object.
  Volume& volume_;
};

}  // namespace vex
