#include "platform/dos_services.h"

#include <cstdint>

namespace vex {

void DosServices::entryAttribute(int& attribute) {
  attribute = findRecord().bytes[FindRecord::kAttribute];
}

void DosServices::entryName(std::string& buffer, int& length) {
  if (buffer.size() < 12) {
    length = -1;
    return;
  }
  const std::string_view name = findRecord().entryName();
  buffer.replace(0, name.size(), name);
  length = static_cast<int>(name.size());
}

void DosServices::entrySize(int& low, std::int64_t& high) {
  const std::uint64_t size = findRecord().entrySize();
  low = static_cast<std::int16_t>(static_cast<std::uint16_t>(size & 0xFFFF));
  high = static_cast<std::int64_t>(size >> 16);
}

void DosServices::entryTime(int& hour, int& minute, int& second) {
  const DirEntry entry = findRecord().entry();
  hour = entry.hour;
  minute = entry.minute;
  second = entry.second;
}

void DosServices::entryDate(int& month, int& day, int& year) {
  const DirEntry entry = findRecord().entry();
  month = entry.month;
  day = entry.day;
  year = entry.year;
}

}  // namespace vex
