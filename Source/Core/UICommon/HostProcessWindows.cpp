/*
 * Asks the Win32 API about this process and its processors. Both lists go through ForEachRecord,
 * which fetches the records of one relationship and hands them one by one to a callback that picks
 * out the processor mask.
 */
#include "UICommon/HostProcess.h"

#include <windows.h>

#include <shellapi.h>

#include "Common/Text/Encoding.h"

namespace HostProcess
{
namespace
{
using Record = SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX;

// The records differ in size, and most are shorter than their type.
template <typename Visit>
void ForEachRecord(LOGICAL_PROCESSOR_RELATIONSHIP relationship, Visit visit)
{
  DWORD size = 0;
  // This call is expected to fail; it is made for the size that it stores.
  GetLogicalProcessorInformationEx(relationship, nullptr, &size);
  // The spare Record keeps a reference to the last record inside the buffer even when that record
  // is shorter than its type.
  std::vector<u8> answer(size + sizeof(Record));
  if (!GetLogicalProcessorInformationEx(relationship, reinterpret_cast<Record*>(answer.data()),
                                        &size))
    return;

  for (DWORD offset = 0; offset < size;)
  {
    const Record& record = *reinterpret_cast<const Record*>(&answer[offset]);
    // A size of zero would loop forever, and one larger than the rest would lead past the answer.
    if (record.Size == 0 || record.Size > size - offset)
      return;
    visit(record);
    offset += record.Size;
  }
}
}  // namespace

void HideOwnConsole()
{
  DWORD process;
  const HWND console = GetConsoleWindow();
  // A count of 1 means that no other process, such as a shell, is attached to the console.
  if (console && GetConsoleProcessList(&process, 1) == 1)
    ShowWindow(console, SW_HIDE);
}

void OpenFolder(const std::string& folder)
{
  ShellExecuteW(nullptr, L"open", UTF8ToWString(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool RaisePriority()
{
  return SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
}

std::vector<u64> ListPhysicalCores()
{
  std::vector<u64> cores;
  ForEachRecord(RelationProcessorCore,
                [&](const Record& record) { cores.push_back(record.Processor.GroupMask[0].Mask); });
  return cores;
}

std::vector<Cache> ListLevel3Caches()
{
  std::vector<Cache> caches;
  ForEachRecord(RelationCache, [&](const Record& record) {
    if (record.Cache.Level == 3)
      caches.push_back({record.Cache.CacheSize, record.Cache.GroupMask.Mask});
  });
  return caches;
}

bool SetAffinity(u64 processors)
{
  return SetProcessAffinityMask(GetCurrentProcess(), processors);
}
}  // namespace HostProcess
