#include "Core/IOS/Network/WaitingRequests.h"

#include "Common/PointerWrap.h"
#include "Core/HW/Memmap.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS::HLE
{
void WaitingAnswers::Answer(u32 request_address, s32 value)
{
  m_ios.ScheduleIPCReply(Request(m_ios.GetSystem(), request_address), value);
}

void WaitingAnswers::AnswerLost()
{
  for (const u32 lost : std::exchange(m_lost, {}))
    AnswerGone(lost);
}

// Requests of the present run that wait belong to another time once a state is loaded.
bool WaitingAnswers::DoState(PointerWrap& p, std::vector<u32> waiting)
{
  waiting.insert(waiting.end(), m_lost.begin(), m_lost.end());
  p.Do(waiting);
  if (!p.IsReading())
    return false;
  const Memory::MemoryManager& memory = m_ios.GetSystem().GetMemory();
  std::erase_if(waiting,
                [&](u32 address) { return !memory.IsRangeInRAM(address, REQUEST_BLOCK_SIZE); });
  m_lost = std::move(waiting);
  return true;
}
}  // namespace IOS::HLE
