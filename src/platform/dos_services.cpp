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

// The words decoded as FindRecord::entry does, without the rest of the entry.
void DosServices::entryTime(int& hour, int& minute, int& second) {
  const std::uint32_t time = findRecord().entryTimeWord();
  hour = static_cast<int>(time >> 11);
  minute = static_cast<int>((time >> 5) & 0x3F);
  second = static_cast<int>(time & 0x1F) * 2;
}

void DosServices::entryDate(int& month, int& day, int& year) {
  const std::uint32_t date = findRecord().entryDateWord();
  month = static_cast<int>((date >> 5) & 0x0F);
  day = static_cast<int>(date & 0x1F);
  year = 1980 + static_cast<int>(date >> 9);
}

}  // namespace vex
