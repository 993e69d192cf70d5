// The qwinfo.xml reader. A record that reads must write and read back to the
// same text (texts, not records, are compared: an offset read as NaN is a
// value unequal to itself, which only makes the next check collect anew).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sysinfo/SysInfoXml.h"

namespace SysInfoXml = Quenwick::Tracker::SystemInfo::SysInfoXml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Quenwick::Tracker::SystemInfo::SysInfoObj record;
  try {
    record = SysInfoXml::FromFileText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::runtime_error&) {
    return 0;  // not a record: the change check then collects a new one
  }
  const std::string text = SysInfoXml::ToFileText(record);
  Quenwick::Tracker::SystemInfo::SysInfoObj again;
  try {
    again = SysInfoXml::FromFileText(text);
  } catch (const std::runtime_error&) {
    __builtin_trap();  // what the library wrote it cannot read
  }
  if (SysInfoXml::ToFileText(again) != text) __builtin_trap();
  return 0;
}
