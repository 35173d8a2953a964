#pragma once

namespace vex::posix {

/// Asked between the steps of a long wait on the file system (each entry of
/// a directory being read, a slice of a wait for a directory read ahead)
/// whether to give the wait up because the run is to stop.
class StopCheck {
 public:
  virtual ~StopCheck() = default;
  /// True when the run is to stop. Asked once an entry: cheap while nothing
  /// has arrived.
  virtual bool stopAsked() = 0;
};

}  // namespace vex::posix
