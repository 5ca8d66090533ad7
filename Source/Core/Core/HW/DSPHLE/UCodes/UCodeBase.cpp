/*
 * Gathers the mails of a boot request one by one, finds the checksum of the instruction image they
 * point to, and hands that checksum to the DSPHLE, which switches ucodes. A derived ucode sets
 * m_boot_setup_active when it is asked for a new ucode, and from then on routes its mail to
 * AcceptBootMail. A boot also leaves a resume mail due, which AnnounceResumption sends once, or
 * which the derived class collects itself through TakeResumeMailDue.
 */
#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"

#include <utility>

#include "Common/FileUtil.h"
#include "Common/Hash.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/UserPaths.h"
#include "Core/Config/AudioSettings.h"
#include "Core/DSP/DSPCodeUtil.h"
#include "Core/HW/DSP.h"
#include "Core/HW/DSPHLE/DSPHLE.h"
#include "Core/HW/Memmap.h"
#include "Core/System.h"

namespace DSP::HLE
{
namespace
{
constexpr u32 BOOT_MAIL_COUNT = 10;

// Goes through the fields in the order of their mails and replaces just the one whose position
// equals the step; a step of 4 sets iram_size. The 16-bit fields keep the lower half of the mail.
void StoreBootMail(UCodeBootRequest& request, u32 step, u32 mail)
{
  const auto store = [&](auto&... fields) {
    static_assert(sizeof...(fields) == BOOT_MAIL_COUNT);
    u32 index = 0;
    ((fields = index++ == step ? mail : fields), ...);
  };
  store(request.download_main_address, request.download_size, request.download_dram_address,
        request.iram_main_address, request.iram_size, request.iram_address, request.start_pc,
        request.upload_main_address, request.upload_size, request.upload_dram_address);
}

}  // namespace

UCodeBase::UCodeBase(DSPHLE& dsphle, u32 crc)
    : m_mail_queue(dsphle.GetMailQueue()), m_dsphle(dsphle), m_crc(crc),
      m_memory(dsphle.GetSystem().GetMemory())
{
}

void UCodeBase::AcceptBootMail(u32 mail)
{
  StoreBootMail(m_boot_request, m_boot_request_step, mail);
  if (++m_boot_request_step == BOOT_MAIL_COUNT)
    BootRequestedUCode();
}

void UCodeBase::BootRequestedUCode()
{
  // Reset before the switch, which may destroy this object, so nothing here may touch a member
  // after it.
  m_boot_request_step = 0;
  m_resume_mail_due = true;
  m_boot_setup_active = false;

  const u32 crc = IdentifyImage(m_boot_request.iram_main_address, m_boot_request.iram_size);
  if (m_boot_request.download_size != 0)
    LOG_WARNING(DSPHLE, "Trying to boot new ucode with DRAM download - not implemented");
  if (m_boot_request.upload_size != 0)
    LOG_WARNING(DSPHLE, "Trying to boot new ucode with DRAM upload - not implemented");
  m_dsphle.SwitchUCode(crc);
}

u32 UCodeBase::IdentifyImage(u32 address, u32 size) const
{
  const u8* const bytes = m_memory.GetPointerForRange(address, size);
  const std::span image(bytes, bytes ? size : 0);
  const u32 crc = HashRotatingXor(image);
  if (Config::DSP::DumpUCode.Get())
    DumpUcode(File::GetUserPath(UserPathIndex::DumpDSPDir), image, crc);
  return crc;
}

bool UCodeBase::TakeResumeMailDue()
{
  return std::exchange(m_resume_mail_due, false);
}

void UCodeBase::AnnounceResumption()
{
  if (TakeResumeMailDue())
    m_mail_queue.PushMail(MAIL_UCODE_RESUMED, Interrupt::Yes);
}

void UCodeBase::DoStateCommon(PointerWrap& p)
{
  p.Do(m_boot_setup_active, m_boot_request);
  // The tenth mail sets the step back to 0, so it rests between 0 and 9.
  p.DoInRange(m_boot_request_step, 0, BOOT_MAIL_COUNT - 1);
  p.Do(m_resume_mail_due);
}

void InsistentUCode::Initialize()
{
  m_mail_queue.PushMail(MAIL_UCODE_READY, Interrupt::No);
}

void InsistentUCode::Update()
{
  if (m_mail_queue.HasPending())
    m_dsphle.GetSystem().GetDSP().ScheduleInterrupt(INT_DSP);
}

void InsistentUCode::HandleTaskMail(u32 mail, const char* name)
{
  if (mail == TASK_NEW_UCODE)
    m_boot_setup_active = true;
  else if (mail == TASK_RESET_TO_ROM)
    m_dsphle.ReplaceUCode(CRC_ROM);
  else
    LOG_WARNING(DSPHLE, "{} - unknown 0xcdd1 command: {:08x}", name, mail);
}
}  // namespace DSP::HLE
