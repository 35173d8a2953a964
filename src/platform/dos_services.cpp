#include "platform/dos_services.h"

namespace vex {

// Written where no implementation of DosServices is in sight: the call is the
// plain virtual call, with no guess at a likely implementation tried first.
void findNextOf(DosServices& services, int& status) { services.findNext(status); }

int pollKeyOf(DosServices& services) { return services.pollKey(); }

}  // namespace vex
