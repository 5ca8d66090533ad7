// The programs that a guest meets while it starts up: the boot ROM, which loads a ucode, the
// initialisation code, and the ucode that unlocks a memory card.

#pragma once

#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"

namespace DSP::HLE
{
class ROMUCode final : public UCodeBase
{
public:
  ROMUCode(DSPHLE& dsphle, u32 crc);

  void Initialize() override;
  void HandleMail(u32 mail) override;
  void Update() override {}
  void DoState(PointerWrap& p) override;

private:
  struct BootTask
  {
    u32 m_source_address = 0;
    u32 m_length = 0;
    u32 m_dest_address = 0;
    u32 m_dmem_length = 0;
    u32 m_init_vector = 0;
  };

  void AcceptParameter(u32 command, u32 mail);
  void Boot();

  BootTask m_current_ucode;
  u32 m_reserved = 0;
  // The command whose parameter comes next, or 0.
  u32 m_next_parameter = 0;
};

class INITUCode final : public UCodeBase
{
public:
  INITUCode(DSPHLE& dsphle, u32 crc);

  void Initialize() override;
  void HandleMail(u32) override {}
  void Update() override {}
  void DoState(PointerWrap&) override {}
};

// Emulated cards are never locked, so there is nothing to compute.
class CARDUCode final : public InsistentUCode
{
public:
  CARDUCode(DSPHLE& dsphle, u32 crc);

  void HandleMail(u32 mail) override;
  void DoState(PointerWrap& p) override;

private:
  u32 m_reserved = 0;
};
}  // namespace DSP::HLE
