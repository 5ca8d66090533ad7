/*
 * Gives DSP tests a core with the built ROM images and a way to feed it code. Source text becomes
 * words in AssembleOrFail, LoadCode copies them to IRAM and clears the halt bit, and RunToHalt or
 * Step then drives the interpreter.
 */
#include "DSPRig.h"

#include "Assembler.h"
#include "Common/Swap.h"
#include "Core/DSP/DSPTables.h"
#include "Core/HW/DSPLLE/DSPLLE.h"
#include "Support/BuildPaths.h"

std::span<u8> FakeHost::GuestRange(u32 address, u32 length)
{
  // Dropping the top two bits makes 0x81000000 and 0xC1000000 both name offset 0x01000000.
  const u32 physical = address & 0x3FFF'FFFF;
  // physical is checked before the subtraction, which would otherwise wrap for addresses past the
  // end.
  if (length < 2 || physical >= GUEST_SIZE || length > GUEST_SIZE - physical)
    return {};
  return std::span(guest).subspan(physical, length);
}

void FakeHost::PutWords(u32 address, std::span<const u16> words)
{
  for (size_t i = 0; i < words.size(); ++i)
    Common::WriteBigEndian<u16>(&guest[(address & 0x3FFF'FFFF) + 2 * i], words[i]);
}

u16 FakeHost::GetWord(u32 address) const
{
  return Common::ReadBigEndian<u16>(&guest[address & 0x3FFF'FFFF]);
}

DSP::DSPCoreOptions OurRomOptions()
{
  DSP::DSPCoreOptions options;
  EXPECT_TRUE(
      DSP::LLE::LoadRomImage(options.irom_image, Support::BuildPath("bin/Sys/GC/dsp_rom.bin")));
  EXPECT_TRUE(
      DSP::LLE::LoadRomImage(options.coef_image, Support::BuildPath("bin/Sys/GC/dsp_coef.bin")));
  return options;
}

std::vector<u16> AssembleOrFail(std::string_view source)
{
  const DSPAssembler::Result result = DSPAssembler::Assemble(source);
  if (result.error)
  {
    ADD_FAILURE() << "line " << result.error->line << ": " << result.error->message;
    return {};
  }
  return result.program->words;
}

DSPRig::DSPRig()
{
  DSP::BuildOpcodeLookup();
  EXPECT_TRUE(m_core.Initialize(OurRomOptions()));
  m_core.Reset();
}

DSPRig::~DSPRig() = default;

void DSPRig::LoadProgram(std::string_view source)
{
  LoadWords(AssembleOrFail(source));
}

void LoadCode(DSP::DSPCore& core, std::span<const u16> words)
{
  DSP::DSPCoreState& state = core.GetState();
  // OnCodeLoaded gets the program as big-endian bytes: 0x0021 becomes 00 21.
  std::vector<u8> bytes(words.size() * 2);
  // The writes to iram have to stay between UnprotectIram and ProtectIram.
  state.UnprotectIram();
  for (size_t i = 0; i < words.size(); ++i)
  {
    state.iram[i] = words[i];
    Common::WriteBigEndian<u16>(&bytes[2 * i], words[i]);
  }
  state.ProtectIram();
  state.OnCodeLoaded(bytes);
  state.pc = 0;
  state.dsp_control &= ~DSP::DSP_CONTROL_HALT;
}

void DSPRig::LoadWords(std::span<const u16> words)
{
  LoadCode(m_core, words);
}

void DSPRig::RunToHalt(int limit)
{
  for (int i = 0; i < limit; ++i)
  {
    // Testing the bit before the step means that a core already halted runs nothing.
    if (State().dsp_control & DSP::DSP_CONTROL_HALT)
      return;
    Interpreter().Step();
  }
  ADD_FAILURE() << "The DSP did not halt; pc " << std::hex << State().pc;
}

void DSPRig::Step(int count)
{
  for (int i = 0; i < count; ++i)
    Interpreter().Step();
}
