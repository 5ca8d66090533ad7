// A ucode on the real machine, with the test in the role of the game.

#pragma once

#include <vector>

#include <gmock/gmock.h>

#include "Core/HW/DSP.h"
#include "Core/HW/DSPHLE/DSPHLE.h"
#include "Core/HW/DSPHLE/UCodes/Toolkit.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/Snapshot.h"

using namespace DSP::HLE;
using testing::Each;
using testing::ElementsAre;
using Mails = std::vector<u32>;
using Words = std::vector<u16>;

class DSPRig : public testing::Test
{
protected:
  static constexpr u32 AX = 0xE213'6399;
  static constexpr u32 ROM_READY = 0x8071'FEED;

  // Returns the ucode's first mails.
  Mails Boot(u32 crc)
  {
    m_dsp.WriteControlRegister(DSP::Control::INIT);
    m_dsp.ReplaceUCode(crc);
    return Send({});
  }

  // Returns all the mails that are waiting afterwards.
  Mails Send(const Mails& mails)
  {
    for (const u32 mail : mails)
    {
      m_dsp.WriteMailBoxHigh(true, UpperHalf(mail));
      m_dsp.WriteMailBoxLow(true, LowerHalf(mail));
    }
    Mails replies;
    while (m_dsp.GetMailQueue().HasPending())
    {
      const u16 high = m_dsp.ReadMailBoxHigh(false);
      replies.push_back(JoinHalves(high, m_dsp.ReadMailBoxLow(false)));
    }
    return replies;
  }

  template <typename T = u16>
  void Put(u32 address, const std::vector<T>& values)
  {
    CopyToEmuByteSwapped(m_memory, address, values);
  }

  // Pairs of a word's index and its value, in a record that is otherwise zero.
  void PutRecord(u32 address, std::initializer_list<std::pair<u32, u16>> words)
  {
    Put(address, Words(192));
    for (const auto& [index, value] : words)
      m_memory.WriteU16(value, address + 2 * index);
  }

  template <typename T = s16>
  std::vector<T> Get(u32 address, size_t count)
  {
    std::vector<T> values(count);
    CopyFromEmuByteSwapped(m_memory, values, address);
    return values;
  }

  // Sample i of audio RAM, as 16-bit PCM, is first + i * step.
  void FillARAM(s16 first, s16 step)
  {
    for (u32 i = 0; i < 2048; ++i)
      Common::WriteBigEndian<s16>(m_aram + 2 * i, s16(first + i * step));
  }

  Support::Machine m_machine;
  Memory::MemoryManager& m_memory = m_machine.GetSystem().GetMemory();
  DSPHLE& m_dsp = static_cast<DSPHLE&>(*m_machine.GetSystem().GetDSP().GetDSPEmulator());
  u8* const m_aram = m_machine.GetSystem().GetDSP().GetARAMPointer();
};
