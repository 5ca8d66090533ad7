/*
 * Loads Action Replay codes from ini documents and runs them against the emulated memory.
 * LoadCodes sorts the text lines, has the encrypted ones decrypted and returns a list of codes;
 * the apply functions fill the active list from it, and RunActiveCodes goes through that list.
 * RunCode interprets one code line by line and carries over how far to skip and whether the next
 * line completes a fill or a copy. When a handler returns false, the code stops and RunActiveCodes
 * drops it from the active list. Detailed logging goes quiet after a run until codes are applied
 * again with cheats on.
 */
#include "Core/Cheats/ActionReplay.h"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>

#include <fmt/format.h>

#include "Common/Alert.h"
#include "Common/IniDocument.h"
#include "Common/Logging/Log.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "Core/Cheats/ARDecrypt.h"
#include "Core/Cheats/CodeLists.h"
#include "Core/Config/BootSettings.h"
#include "Core/Debugger/MemoryPatches.h"
#include "Core/PowerPC/MMU.h"

namespace ActionReplay
{
namespace
{
using PowerPC::MMU;

constexpr std::string_view SECTION = "ActionReplay";
// Combined with the 25-bit address of a line, this gives the cached address at which the guest
// sees its main memory.
constexpr u32 CACHED_BASE = 0x8000'0000;

// GetSize casts the two size bits of a line straight to this type, so the order must stay as it
// is.
enum class Size : u32
{
  Byte,
  Half,
  Word,
  Float,
};

// The top three bits of the second word, when the first word is zero. The values without a name, 1
// and 5 to 7, end in the default branch of RunCode.
enum class ZeroCode : u32
{
  EndOfCodes = 0,
  NormalExecution = 2,
  ExecuteAllInRow = 3,
  FillAndSlideOrCopy = 4,
};

// The fields of a line's first word.
struct ARAddr
{
  // Bits 0 to 24 hold the address, 25 and 26 the size, 27 to 29 the type, 30 and 31 the subtype.
  // 0x04001234 thus means size 2 (Word), type 0 and subtype 0 at guest address 0x80001234.
  u32 hex;

  constexpr u32 GCAddress() const { return hex & 0x01FF'FFFF; }
  constexpr Size GetSize() const { return Size(hex >> 25 & 3); }
  constexpr u32 Type() const { return hex >> 27 & 7; }
  constexpr u32 Subtype() const { return hex >> 30; }
  constexpr u32 GuestAddress() const { return GCAddress() | CACHED_BASE; }
};

// What the lines of a normal code do, by subtype.
enum NormalSubtype : u32
{
  WRITE_AND_FILL = 0,
  WRITE_TO_POINTER = 1,
  ADD = 2,
  MASTER_CODE = 3,
};

// How far a conditional code skips when its comparison fails.
enum ConditionalSubtype : u32
{
  // These values index SKIPS in RunConditionalCode, so the two must keep the same order.
  SKIP_ONE_LINE = 0,
  SKIP_TWO_LINES = 1,
  SKIP_TO_ZERO_LINE = 2,
  SKIP_ALL_LINES = 3,
};

// Skip counts below zero stand for the last two subtypes.
constexpr int SKIPPING_TO_ZERO_LINE = -2;
constexpr int SKIPPING_ALL = -3;
// Only this exact line ends a skip to the zero line. Its top three bits are 2, so outside a skip
// it is the NormalExecution zero code, which does nothing.
constexpr AREntry SKIP_END = {0, 0x4000'0000};

// Not recursive: ApplyEnabledCodes takes no lock itself and relies on its callers to hold this
// one.
std::mutex s_mutex;
std::vector<ARCode> s_active_codes;
std::vector<ARCode> s_synced_codes;
const ARCode* s_current_code = nullptr;
// Set at the end of RunActiveCodes, so that codes run again and again do not flood the log.
bool s_log_silenced = false;

// The arguments are evaluated even while the log is silenced, so the reads of guest memory in
// AddCode's log calls still take place.
template <typename... Arguments>
void LogActivity(fmt::format_string<const Arguments&...> format, const Arguments&... arguments)
{
  if (!s_log_silenced)
    LOG_INFO(ActionReplay, "{}", fmt::format(format, arguments...));
}

const std::string& CurrentName()
{
  // Static so that a reference can be returned when no code has been run.
  static const std::string none;
  return s_current_code ? s_current_code->name : none;
}

// Stores the lowest bytes of the value in big-endian order, as the guest's processor expects:
// 0x1234 with two bytes becomes 12 34. Higher bits are dropped, so callers need not mask the
// value.
void WriteValue(const Core::CPUThreadGuard& guard, u32 address, u32 value, unsigned bytes)
{
  std::array<u8, 4> data{};
  for (unsigned i = 0; i < bytes; ++i)
    data[i] = u8(value >> (8 * (bytes - 1 - i)));
  ApplyMemoryPatchBytes(guard, std::span(data).first(bytes), address, false);
}

void Write8(const Core::CPUThreadGuard& guard, u32 address, u32 value)
{
  WriteValue(guard, address, value, 1);
}
void Write16(const Core::CPUThreadGuard& guard, u32 address, u32 value)
{
  WriteValue(guard, address, value, 2);
}
void Write32(const Core::CPUThreadGuard& guard, u32 address, u32 value)
{
  WriteValue(guard, address, value, 4);
}

unsigned SizeInBytes(Size size)
{
  return size == Size::Byte ? 1 : size == Size::Half ? 2 : 4;
}

bool RamWriteAndFill(const Core::CPUThreadGuard& guard, ARAddr addr, u32 data)
{
  const u32 address = addr.GuestAddress();
  LogActivity("Hardware Address: {:08x}", address);
  LogActivity("Size: {:08x}", u32(addr.GetSize()));
  switch (addr.GetSize())
  {
  case Size::Byte:
    LogActivity("8-bit Write");
    LogActivity("--------");
    // The upper 24 bits count the extra writes, hence the <=: data 0x000003FF writes FF to four
    // addresses in a row, and a count of zero still writes once.
    for (u32 i = 0; i <= data >> 8; ++i)
    {
      Write8(guard, address + i, data & 0xFF);
      LogActivity("Wrote {:08x} to address {:08x}", data & 0xFF, address + i);
    }
    break;
  case Size::Half:
    LogActivity("16-bit Write");
    LogActivity("--------");
    // The same with a 16-bit count: 0x0002ABCD writes ABCD at offsets 0, 2 and 4.
    for (u32 i = 0; i <= data >> 16; ++i)
    {
      Write16(guard, address + 2 * i, data & 0xFFFF);
      LogActivity("Wrote {:08x} to address {:08x}", data & 0xFFFF, address + 2 * i);
    }
    break;
  case Size::Word:
  case Size::Float:
    LogActivity("32-bit Write");
    LogActivity("--------");
    // The value takes up all 32 bits of the data, which leaves no room for a count.
    Write32(guard, address, data);
    LogActivity("Wrote {:08x} to address {:08x}", data, address);
    break;
  }
  LogActivity("--------");
  return true;
}

// The address of the line holds a pointer, and the write goes to where that points. The pointer is
// used as read, without CACHED_BASE.
bool WriteToPointer(const Core::CPUThreadGuard& guard, ARAddr addr, u32 data)
{
  const u32 address = addr.GuestAddress();
  const u32 pointer = MMU::HostReadU32(guard, address);
  LogActivity("Hardware Address: {:08x}", address);
  LogActivity("Size: {:08x}", u32(addr.GetSize()));
  switch (addr.GetSize())
  {
  case Size::Byte:
  {
    // Counted in bytes: data 0x000010FF writes FF at the pointer plus 0x10.
    const u32 offset = data >> 8;
    LogActivity("Write 8-bit to pointer");
    LogActivity("--------");
    LogActivity("Pointer: {:08x}", pointer);
    LogActivity("Byte: {:08x}", data & 0xFF);
    LogActivity("Offset: {:08x}", offset);
    Write8(guard, pointer + offset, data & 0xFF);
    LogActivity("Wrote {:08x} to address {:08x}", data & 0xFF, pointer + offset);
    break;
  }
  case Size::Half:
  {
    // Counted in halfwords, so 0x0003ABCD writes at the pointer plus 6.
    const u32 offset = (data >> 16) * 2;
    LogActivity("Write 16-bit to pointer");
    LogActivity("--------");
    LogActivity("Pointer: {:08x}", pointer);
    LogActivity("Byte: {:08x}", data & 0xFFFF);
    LogActivity("Offset: {:08x}", offset);
    Write16(guard, pointer + offset, data & 0xFFFF);
    LogActivity("Wrote {:08x} to address {:08x}", data & 0xFFFF, pointer + offset);
    break;
  }
  case Size::Word:
  case Size::Float:
    LogActivity("Write 32-bit to pointer");
    LogActivity("--------");
    Write32(guard, pointer, data);
    LogActivity("Wrote {:08x} to address {:08x}", data, pointer);
    break;
  }
  LogActivity("--------");
  return true;
}

bool AddCode(const Core::CPUThreadGuard& guard, ARAddr addr, u32 data)
{
  const u32 address = addr.GuestAddress();
  LogActivity("Hardware Address: {:08x}", address);
  LogActivity("Size: {:08x}", u32(addr.GetSize()));
  switch (addr.GetSize())
  {
  case Size::Byte:
    LogActivity("8-bit Add");
    LogActivity("--------");
    // The sum wraps at the size of the write, because WriteValue keeps only the low byte: 0xFF
    // plus 1 stores 0x00.
    Write8(guard, address, MMU::HostReadU8(guard, address) + data);
    LogActivity("Wrote {:02x} to address {:08x}", MMU::HostReadU8(guard, address), address);
    break;
  case Size::Half:
    LogActivity("16-bit Add");
    LogActivity("--------");
    Write16(guard, address, MMU::HostReadU16(guard, address) + data);
    LogActivity("Wrote {:04x} to address {:08x}", MMU::HostReadU16(guard, address), address);
    break;
  case Size::Word:
    LogActivity("32-bit Add");
    LogActivity("--------");
    Write32(guard, address, MMU::HostReadU32(guard, address) + data);
    LogActivity("Wrote {:08x} to address {:08x}", MMU::HostReadU32(guard, address), address);
    break;
  case Size::Float:
  {
    LogActivity("32-bit floating Add");
    LogActivity("--------");
    // The memory is taken as a float by its bits, while the data is converted by value: 0x3F800000
    // (1.0) with data 2 becomes 0x40400000 (3.0).
    const u32 old = MMU::HostReadU32(guard, address);
    // The increment is an integer, converted; existing codes are written so.
    const u32 sum = std::bit_cast<u32>(std::bit_cast<float>(old) + static_cast<float>(data));
    Write32(guard, address, sum);
    LogActivity("Old Value {:08x}", old);
    LogActivity("Increment {:08x}", data);
    LogActivity("New value {:08x}", sum);
    break;
  }
  }
  LogActivity("--------");
  return true;
}

// Second line of a fill. The zero code before it gave the size and start address in last; this
// line's first word is the value, and its second holds the value step in the top byte, the count
// in the next and the address step in the low half. 0x01040002 with size Word makes four writes, 8
// bytes apart, each value one higher than the last.
bool FillAndSlide(const Core::CPUThreadGuard& guard, u32 last, ARAddr addr, u32 data)
{
  const ARAddr start{last};
  u32 address = (last & 0x01FF'FFFF) | CACHED_BASE;
  const u32 count = data >> 16 & 0xFF;
  const s32 address_step = s16(data & 0xFFFF);
  const s32 value_step = s8(data >> 24);
  u32 value = addr.hex;

  LogActivity("Current Hardware Address: {:08x}", address);
  LogActivity("Size: {:08x}", u32(start.GetSize()));
  LogActivity("Write Num: {:08x}", count);
  LogActivity("Address Increment: {}", address_step);
  LogActivity("Value Increment: {}", value_step);

  static constexpr std::array<const char*, 3> WRITES = {"8-bit Write", "16-bit Write",
                                                        "32-bit Write"};
  // RunCode sends size 3 to MemoryCopy instead. The check also keeps the index into WRITES, which
  // has three entries, in range.
  if (start.GetSize() == Size::Float)
  {
    LogActivity("Bad Size");
    ALERT(false, Warning, ActionReplay,
          "Action Replay Error: Invalid size ({0:08x} : address = {1:08x}) in Fill and Slide "
          "({2})",
          u32(start.GetSize()), address, CurrentName());
    return false;
  }
  LogActivity("{}", WRITES[u32(start.GetSize())]);
  LogActivity("--------");

  const unsigned bytes = SizeInBytes(start.GetSize());
  // A shift by 32 is undefined for a 32-bit value, so the full mask is written out.
  const u32 mask = bytes == 4 ? 0xFFFF'FFFF : (1u << (8 * bytes)) - 1;
  for (u32 i = 0; i < count; ++i)
  {
    WriteValue(guard, address, value & mask, bytes);
    LogActivity("Write {:08x} to address {:08x}", value & mask, address);
    // The step counts elements and may be negative; unsigned wraparound then moves the address
    // down, so -1 with size Word subtracts 4.
    address += u32(address_step) * bytes;
    // The value keeps its full width between writes and is masked only for each write, so a byte
    // fill goes from FF to 00.
    value += u32(value_step);
    LogActivity("Value Update: {:08x}", value);
    LogActivity("Current Hardware Address Update: {:08x}", address);
  }
  LogActivity("--------");
  return true;
}

// Second line of a copy: last names the destination, the first word the source, and the low byte
// of data the number of bytes, at most 255. A count of zero copies nothing.
bool MemoryCopy(const Core::CPUThreadGuard& guard, u32 last, ARAddr addr, u32 data)
{
  // Clears only the two size bits. The top bit, set by the zero code itself, already supplies the
  // cached base: 0x86001234 becomes 0x80001234.
  u32 destination = last & 0xF9FF'FFFF;
  u32 source = addr.GuestAddress();
  const u32 count = data & 0xFF;
  LogActivity("Dest Address: {:08x}", destination);
  LogActivity("Src Address: {:08x}", source);
  LogActivity("Size: {:08x}", count);

  if ((data & 0xFF'0000) != 0)
  {
    LogActivity("Bad Value");
    ALERT(false, Warning, ActionReplay,
          "Action Replay Error: Invalid value ({0:08x}) in Memory Copy ({1})", data & ~0x7FFFu,
          CurrentName());
    return false;
  }

  if (data >> 24 == 0)
  {
    LogActivity("Memory Copy Without Pointers Support");
  }
  else
  {
    LogActivity("Memory Copy With Pointers Support");
  }
  LogActivity("--------");
  // With a non-zero top byte both addresses are places that hold pointers, and each is replaced by
  // the pointer read from it.
  if (data >> 24 != 0)
  {
    destination = MMU::HostReadU32(guard, destination);
    LogActivity("Resolved Dest Address to: {:08x}", destination);
    source = MMU::HostReadU32(guard, source);
    LogActivity("Resolved Src Address to: {:08x}", source);
  }
  // Copies upwards one byte at a time, so a destination that starts one byte above the source
  // repeats the first byte throughout.
  for (u32 i = 0; i < count; ++i)
  {
    const u8 byte = MMU::HostReadU8(guard, source + i);
    Write8(guard, destination + i, byte);
    LogActivity("Wrote {:08x} to address {:08x}", byte, destination + i);
  }
  LogActivity("--------");
  return true;
}

// Handles lines of type 0 only. The subtype has two bits, so the default branch is MASTER_CODE,
// whose false result takes the code out of the active list.
bool RunNormalCode(const Core::CPUThreadGuard& guard, ARAddr addr, u32 data)
{
  switch (addr.Subtype())
  {
  case WRITE_AND_FILL:
    LogActivity("Doing Ram Write And Fill");
    return RamWriteAndFill(guard, addr, data);
  case WRITE_TO_POINTER:
    LogActivity("Doing Write To Pointer");
    return WriteToPointer(guard, addr, data);
  case ADD:
    LogActivity("Doing Add Code");
    return AddCode(guard, addr, data);
  default:
    LogActivity("Doing Master Code And Write to CCXXXXXX (ncode not supported)");
    ALERT(false, Warning, ActionReplay,
          "Action Replay Error: Master Code and Write To CCXXXXXX not implemented ({0})\nMaster "
          "codes are not needed. Do not use master codes.",
          CurrentName());
    return false;
  }
}

// The type is 1 to 7 here, since RunCode sends type 0 to RunNormalCode. Signed and unsigned order
// differ only for 32-bit operands: a byte FF arrives as 255 and is not below 1 under type 3,
// whereas the word FFFFFFFF is.
bool CompareValues(u32 memory, u32 code, u32 type)
{
  switch (type)
  {
  case 1:
    LogActivity("Type 1: If Equal");
    return memory == code;
  case 2:
    LogActivity("Type 2: If Not Equal");
    return memory != code;
  case 3:
    LogActivity("Type 3: If Less Than (Signed)");
    return s32(memory) < s32(code);
  case 4:
    LogActivity("Type 4: If Greater Than (Signed)");
    return s32(memory) > s32(code);
  case 5:
    LogActivity("Type 5: If Less Than (Unsigned)");
    return memory < code;
  case 6:
    LogActivity("Type 6: If Greater Than (Unsigned)");
    return memory > code;
  default:
    LogActivity("Type 7: If And");
    return (memory & code) != 0;
  }
}

// The result says whether the code may go on, not whether the comparison held. A failed comparison
// shows only in skip, which is 0 on entry because RunCode does not get here during a skip.
bool RunConditionalCode(const Core::CPUThreadGuard& guard, ARAddr addr, u32 data, int& skip)
{
  const u32 address = addr.GuestAddress();
  LogActivity("Size: {:08x}", u32(addr.GetSize()));
  LogActivity("Hardware Address: {:08x}", address);

  // Both operands are zero-extended, signed comparisons included; existing codes rely on it.
  u32 memory = 0, code = 0;
  switch (addr.GetSize())
  {
  case Size::Byte:
    memory = MMU::HostReadU8(guard, address);
    code = data & 0xFF;
    break;
  case Size::Half:
    memory = MMU::HostReadU16(guard, address);
    code = data & 0xFFFF;
    break;
  case Size::Word:
  // Compared as raw bits, not as floating-point numbers.
  case Size::Float:
    memory = MMU::HostReadU32(guard, address);
    code = data;
    break;
  }

  if (CompareValues(memory, code, addr.Type()))
    return true;
  static constexpr std::array<int, 4> SKIPS = {1, 2, SKIPPING_TO_ZERO_LINE, SKIPPING_ALL};
  skip = SKIPS[addr.Subtype()];
  return true;
}

// While cheats are off, no code is active, and the previous title's codes are gone too.
void ApplyEnabledCodes(std::span<const ARCode> codes)
{
  // The caller must hold s_mutex. Turning the log back on here makes the next run report its steps
  // once more.
  const bool enabled = GetEnableCheatsSetting();
  if (enabled)
    s_log_silenced = false;
  Cheats::CopyEnabled(enabled ? codes : std::span<const ARCode>{}, s_active_codes);
}
}  // namespace

// Tells the two forms apart by shape: two words of 8 hexadecimal digits, or groups of 4, 4 and 5
// characters joined by dashes. Two 8-character words that are not hexadecimal are invalid at once.
CodeLine ParseCodeLine(std::string_view line)
{
  const std::vector<std::string> words = SplitString(line, ' ');
  if (words.size() == 2 && words[0].size() == 8 && words[1].size() == 8)
  {
    u32 address, value;
    if (TryParseUInt32(words[0], &address, 16) && TryParseUInt32(words[1], &value, 16))
      return AREntry{address, value};
    return InvalidLine{};
  }

  const std::vector<std::string> groups = SplitString(line, '-');
  if (groups.size() == 3 && groups[0].size() == 4 && groups[1].size() == 4 && groups[2].size() == 5)
  {
    // Without the dashes this is the 13-character text that DecodeCodeText expects. Its characters
    // and parity are not checked here.
    return groups[0] + groups[1] + groups[2];
  }
  return InvalidLine{};
}

// Reads the global document first and the local one second, adding to the same list. Codes from
// the local document are marked as user-defined.
std::vector<ARCode> LoadCodes(const IniDocument& global_ini, const IniDocument& local_ini)
{
  std::vector<ARCode> codes;
  for (const IniDocument* const ini : {&global_ini, &local_ini})
  {
    const bool is_local = ini == &local_ini;
    std::vector<std::string> lines;
    ini->GetLines(SECTION, &lines);

    ARCode current;
    std::vector<std::string> encrypted;
    // Closes the code collected so far; it runs at each new '$' line and once at the end. A code
    // with both plain and encrypted lines becomes two entries of the same name, plain first, and a
    // name without lines leaves none.
    const auto finish = [&] {
      if (!current.ops.empty())
      {
        codes.push_back(current);
        // Cleared so that the plain lines do not turn up again in the entry for the encrypted
        // ones.
        current.ops.clear();
      }
      if (!encrypted.empty())
      {
        // The whole group is passed at once because the checksum in its first line covers all of
        // it. The result is ignored: if decryption yields nothing, the code is still listed,
        // without lines.
        DecryptCodes(encrypted, current.ops);
        codes.push_back(current);
        current.ops.clear();
        encrypted.clear();
      }
    };

    for (const std::string& line : lines)
    {
      if (line.empty())
        continue;
      if (line.front() == '$')
      {
        finish();
        current.name = line.substr(1);
        current.user_defined = is_local;
        continue;
      }
      const CodeLine parsed = ParseCodeLine(line);
      if (const AREntry* const entry = std::get_if<AREntry>(&parsed))
        current.ops.push_back(*entry);
      else if (const std::string* const text = std::get_if<std::string>(&parsed))
        encrypted.push_back(*text);
      else
        ALERT(false, Warning, ActionReplay, "Action Replay Error: invalid AR code line: {0}", line);
    }
    // The plain lines of the last code go into its first copy only, as for every other code.
    finish();

    // Runs once per document over all codes loaded so far, so the local document is also applied
    // to the codes of the global one.
    Cheats::ReadEnabledDisabledSections(*ini, SECTION, codes);
    // Done before the local document is read, so the defaults reflect the global one alone.
    if (!is_local)
      Cheats::RememberDefaults(codes);
  }
  return codes;
}

void ApplyCodes(std::span<const ARCode> codes)
{
  std::lock_guard lock(s_mutex);
  ApplyEnabledCodes(codes);
}

void LoadAndApplyCodes(const IniDocument& global_ini, const IniDocument& local_ini)
{
  ApplyCodes(LoadCodes(global_ini, local_ini));
}

std::vector<ARCode> ApplyCodesAndReturnActive(std::span<const ARCode> codes)
{
  std::lock_guard lock(s_mutex);
  ApplyEnabledCodes(codes);
  // The copy is made before the lock is released, so the caller gets the list exactly as it was
  // just applied.
  return s_active_codes;
}

void SetSyncedCodes(std::span<const ARCode> codes)
{
  // Only sets the codes aside; RunActiveCodes does not see them until ActivateSyncedCodes copies
  // them over.
  Cheats::CopyEnabled(codes, s_synced_codes);
}

// Every synced code, whatever its state.
void ActivateSyncedCodes()
{
  s_active_codes = s_synced_codes;
}

size_t CountActiveCodes()
{
  // The list may still hold codes from before cheats were turned off, and these do not run, so
  // they are not counted.
  if (!GetEnableCheatsSetting())
    return 0;
  std::lock_guard lock(s_mutex);
  return s_active_codes.size();
}

void RunActiveCodes(const Core::CPUThreadGuard& guard)
{
  if (!GetEnableCheatsSetting())
    return;

  std::lock_guard lock(s_mutex);
  // Each code runs inside the predicate, and a failing one is erased, so its warning does not come
  // back on every run. The lock is held throughout, so nothing called from RunCode may take
  // s_mutex.
  std::erase_if(s_active_codes, [&guard](const ARCode& code) {
    const bool ok = RunCode(guard, code);
    LogActivity("\n");
    return !ok;
  });
  s_log_silenced = true;
}

// Returns false only for a line that cannot be carried out. A failed condition or an end-of-codes
// line returns true, and the code stays active.
bool RunCode(const Core::CPUThreadGuard& guard, const ARCode& code)
{
  s_current_code = &code;
  LogActivity("Code Name: {}", code.name);
  LogActivity("Number of codes: {}", code.ops.size());

  int skip = 0;
  bool fill_and_slide = false;
  bool memory_copy = false;
  u32 last_value = 0;
  for (const AREntry& entry : code.ops)
  {
    const ARAddr addr{entry.command_address};
    const u32 data = entry.value;

    // Lines are counted, not codes. A fill or copy takes two lines, so a condition before it needs
    // SKIP_TWO_LINES; with SKIP_ONE_LINE its second line would run as a code of its own.
    if (skip > 0)
    {
      LogActivity("Line skipped");
      --skip;
      continue;
    }
    if (skip == SKIPPING_ALL)
    {
      LogActivity("All Lines skipped");
      return true;
    }
    if (skip == SKIPPING_TO_ZERO_LINE)
    {
      LogActivity("Line skipped");
      if (entry == SKIP_END)
        skip = 0;
      continue;
    }

    LogActivity("--- Running Code: {:08x} {:08x} ---", addr.hex, data);
    // The second line of a fill or copy is handled before the tests below, since its first word
    // may be any value, even 0, and would be mistaken for a zero code. The exchange clears the
    // flag, so only one line is taken.
    if (std::exchange(fill_and_slide, false))
    {
      LogActivity("Doing Fill And Slide");
      if (!FillAndSlide(guard, last_value, addr, data))
        return false;
      continue;
    }
    if (std::exchange(memory_copy, false))
    {
      LogActivity("Doing Memory Copy");
      if (!MemoryCopy(guard, last_value, addr, data))
        return false;
      continue;
    }

    if (addr.hex >= 0x2000 && addr.hex < 0x3000)
    {
      LogActivity("This action replay simulator does not support codes that modify Action Replay "
                  "itself.");
      ALERT(false, Warning, ActionReplay,
            "This action replay simulator does not support codes that modify Action Replay "
            "itself.");
      return false;
    }

    // Such a line has no address to work on; the second word alone says what to do.
    if (addr.hex == 0)
    {
      const u32 zero_code = data >> 29;
      LogActivity("Doing Zero Code {:08x}", zero_code);
      switch (ZeroCode(zero_code))
      {
      case ZeroCode::EndOfCodes:
        LogActivity("ZCode: End Of Codes");
        return true;
      case ZeroCode::NormalExecution:
        LogActivity("ZCode: Normal execution of codes, set register 1BB4 to 0 (zcode not "
                    "supported)");
        // Running on is what RunCode does anyway, so the line has no effect beyond ending a skip
        // above.
        continue;
      case ZeroCode::ExecuteAllInRow:
        LogActivity("ZCode: Executes all codes in the same row, Set register 1BB4 to 1 (zcode "
                    "not supported)");
        ALERT(false, Warning, ActionReplay, "Zero 3 code not supported");
        return false;
      case ZeroCode::FillAndSlideOrCopy:
        // Size 3 marks a copy and the other sizes a fill: 0x86001234 announces a copy to
        // 0x80001234, 0x84001234 a fill of words from there.
        if ((data >> 25 & 3) == 3)
        {
          LogActivity("ZCode: Memory Copy");
          memory_copy = true;
        }
        else
        {
          LogActivity("ZCode: Fill And Slide");
          fill_and_slide = true;
        }
        // Kept for the next line, which needs the address and size given here. If the code ends
        // first, nothing is written.
        last_value = data;
        continue;
      default:
        LogActivity("ZCode: Unknown");
        ALERT(false, Warning, ActionReplay, "Zero code unknown to Corvane: {0:08x}", zero_code);
        return false;
      }
    }

    LogActivity("Doing Normal Code {:08x}", addr.Type());
    LogActivity("Subtype: {:08x}", addr.Subtype());
    if (addr.Type() == 0)
    {
      if (!RunNormalCode(guard, addr, data))
        return false;
      continue;
    }
    LogActivity("This Normal Code is a Conditional Code");
    if (!RunConditionalCode(guard, addr, data, skip))
      return false;
  }
  return true;
}
}  // namespace ActionReplay
