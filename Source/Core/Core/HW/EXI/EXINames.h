// The names by which messages call the slots of the expansion bus and its devices.

#pragma once

#include <fmt/format.h>

#include "Common/EnumFormatter.h"
#include "Core/HW/EXI/EXIDeviceKind.h"

// The names stand in the order of the enumerators, and the first argument is the last of them.
NAME_ENUM(ExpansionInterface::SlotId::SerialPort2, "Slot A", "Slot B", "Serial Port 1",
          "Serial Port 2");

// The empty slot's number lies far beyond the others.
template <>
struct fmt::formatter<ExpansionInterface::EXIDeviceKind>
    : EnumFormatter<ExpansionInterface::EXIDeviceKind::BroadbandIPC>
{
  // A name is found by its enumerator's number, 0 for Dummy up to 14 for BroadbandIPC, so a new
  // kind needs its name at the same position.
  constexpr formatter()
      : EnumFormatter(Names{"Dummy", "Memory Card", "Mask ROM", "AD16", "Microphone",
                            "Broadband Adapter (TAP)", "Triforce Baseboard", "USB Gecko",
                            "GCI Folder", "Advance Game Port", "Broadband Adapter (XLink Kai)",
                            "Broadband Adapter (tapserver)", "Broadband Adapter (HLE)",
                            "Modem Adapter (tapserver)", "Broadband Adapter (IPC)"})
  {
  }

  constexpr auto parse(fmt::format_parse_context& context)
  {
    // The letter is looked at but not consumed, since the base class parses the same specification
    // again.
    if (context.begin() != context.end() && *context.begin() == 'n')
      name_of_none = "<Nothing>";
    else if (context.begin() != context.end() && *context.begin() == 's')
      name_of_none = "0xffu /* None */";
    return EnumFormatter::parse(context);
  }

  fmt::appender format(Enum kind, fmt::format_context& context) const
  {
    // None is 0xFF, far outside the fifteen names, so it must be caught before the base class sees
    // it.
    if (kind == Enum::None)
      return fmt::format_to(context.out(), "{}", name_of_none);
    return EnumFormatter::format(kind, context);
  }

  const char* name_of_none = "None";
};
