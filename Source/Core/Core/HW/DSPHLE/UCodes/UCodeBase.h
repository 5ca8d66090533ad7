// What all high-level ucodes share: the task mails, and the ten mails with which one ucode boots
// the next. A ucode is known only by the checksum of its instruction image.

#pragma once

#include <memory>

#include "Common/CommonTypes.h"
#include "Core/HW/DSPHLE/MailQueue.h"

namespace Memory
{
class MemoryManager;
}

namespace DSP::HLE
{
class DSPHLE;

constexpr u32 CRC_ROM = 0;
constexpr u32 CRC_INIT = 1;
constexpr u32 CRC_NONE = 0xFFFF'FFFF;

// How long the reason for refusing a save state stays on the screen.
constexpr int REFUSAL_DISPLAY_MS = 3000;

// From the CPU.
enum TaskMail : u32
{
  TASK_RESUME = 0xCDD1'0000,
  TASK_NEW_UCODE = 0xCDD1'0001,
  TASK_RESET_TO_ROM = 0xCDD1'0002,
  TASK_CONTINUE = 0xCDD1'0003,
};

// From the DSP.
enum StatusMail : u32
{
  MAIL_UCODE_READY = 0xDCD1'0000,
  MAIL_UCODE_RESUMED = 0xDCD1'0001,
  MAIL_UCODE_YIELDED = 0xDCD1'0002,
  MAIL_UCODE_DONE = 0xDCD1'0003,
  MAIL_UCODE_SYNC = 0xDCD1'0004,
  MAIL_UCODE_FRAME_END = 0xDCD1'0005,
};

constexpr u16 UpperHalf(u32 word)
{
  return u16(word >> 16);
}
constexpr u16 LowerHalf(u32 word)
{
  return u16(word);
}
constexpr u32 JoinHalves(u16 upper, u16 lower)
{
  return u32{upper} << 16 | lower;
}
constexpr bool IsTaskMail(u32 mail)
{
  return UpperHalf(mail) == UpperHalf(TASK_RESUME);
}
constexpr u32 AsTaskMail(u32 mail)
{
  return TASK_RESUME | LowerHalf(mail);
}

struct UCodeBootRequest
{
  u32 download_main_address;
  u16 download_size;
  u16 download_dram_address;
  u32 iram_main_address;
  u16 iram_size;
  u16 iram_address;
  u16 start_pc;
  u16 padding;
  u32 upload_main_address;
  u16 upload_size;
  u16 upload_dram_address;
};
static_assert(sizeof(UCodeBootRequest) == 28);

class UCodeBase
{
public:
  UCodeBase(DSPHLE& dsphle, u32 crc);
  UCodeBase(const UCodeBase&) = delete;
  UCodeBase& operator=(const UCodeBase&) = delete;
  virtual ~UCodeBase() = default;

  // Not called for a ucode that comes from a save state or back from parking.
  virtual void Initialize() = 0;
  // The ucode may be gone when this returns.
  virtual void HandleMail(u32 mail) = 0;
  // Once every millisecond.
  virtual void Update() = 0;
  virtual void DoState(PointerWrap& p) = 0;

  friend u32 GetCRC(const UCodeBase* ucode) { return ucode ? ucode->m_crc : CRC_NONE; }

protected:
  // The last of the ten boots, which may destroy this ucode.
  void AcceptBootMail(u32 mail);
  bool TakeResumeMailDue();
  // Tells the CPU that this ucode is back from parking, if it is.
  void AnnounceResumption();
  // The checksum of an uploaded image. One that is not in RAM counts as empty.
  u32 IdentifyImage(u32 address, u32 size) const;
  void DoStateCommon(PointerWrap& p);

  MailQueue& m_mail_queue;
  bool m_boot_setup_active = false;
  DSPHLE& m_dsphle;
  const u32 m_crc;
  Memory::MemoryManager& m_memory;

private:
  void BootRequestedUCode();

  UCodeBootRequest m_boot_request{};
  u32 m_boot_request_step = 0;
  bool m_resume_mail_due = false;
};

// A ucode that announces itself quietly, and interrupts for as long as the CPU has mail to read.
class InsistentUCode : public UCodeBase
{
public:
  using UCodeBase::UCodeBase;

  void Initialize() override;
  void Update() override;

protected:
  // The name is for the log.
  void HandleTaskMail(u32 mail, const char* name);
};

// Null for CRC_NONE. An unknown checksum gets the console's general mixer, after an alert.
std::unique_ptr<UCodeBase> CreateUCode(u32 crc, DSPHLE& dsphle, bool wii);
}  // namespace DSP::HLE
