// AX's conversation with the CPU, its coefficient file and its state.

#include "Core/HW/DSPHLE/UCodes/AX/AX.h"

#include "Common/FileUtil.h"
#include "Common/Hash.h"
#include "Common/IOFile.h"
#include "Common/Logging/Log.h"
#include "Common/PointerWrap.h"
#include "Common/UserPaths.h"
#include "Core/Core.h"
#include "Core/HW/DSPHLE/DSPHLE.h"
#include "Core/System.h"

namespace DSP::HLE
{
namespace
{
// The upper half of the mail that announces a command list; the lower half is the list's size.
// 0xBABE0080 announces 0x80 words.
constexpr u16 LIST_SIZE_PREFIX = 0xBABE;
// Games are not ready for the answer to a command list in the very instruction that sends it.
constexpr int LIST_DURATION_CYCLES = 2500;
}  // namespace

bool AXUCode::Knows(u32 crc)
{
  constexpr u32 CRCS[] = {OLD_VERSION, 0x07F8'8145, 0x3389'A79E,
                          0x3AD3'B7AC, 0x3DAF'59B9, 0xE213'6399};
  return std::ranges::count(CRCS, crc) != 0;
}

AXUCode::AXUCode(DSPHLE& dsphle, u32 crc) : AXUCode(dsphle, crc, MAX_FRAME_SAMPLES)
{
  LOG_INFO(DSPHLE, "Instantiating AXUCode: crc={:08x}", crc);
}

AXUCode::AXUCode(DSPHLE& dsphle, u32 crc, u32 frame_samples)
    : UCodeBase(dsphle, crc), m_accelerator(dsphle.GetSystem().GetDSP())
{
  // The channels are built on pointers into m_buffers, so those buffers must stay where they are
  // as long as the channels are used.
  for (auto& buffer : m_buffers)
    m_channels.emplace_back(buffer.data(), frame_samples);
}

void AXUCode::Initialize()
{
  m_mail_queue.PushMail(MAIL_UCODE_READY, Interrupt::Yes);
  // Any coefficient file of the right size will do here; only a savestate asks for a particular
  // one.
  LoadPolyphaseCoefficients(std::nullopt);
}

void AXUCode::Update()
{
  AnnounceResumption();
}

void AXUCode::HandleMail(u32 mail)
{
  // While a new ucode is being set up, mails are its parameters and must not reach the states
  // below.
  if (m_boot_setup_active)
    return AcceptBootMail(mail);

  // The states form a circle: a list's size, its address, then the task that says what to do next.
  // Each mail is read according to the state alone, so an address may have any value.
  switch (m_mail_state)
  {
  case AXMailState::WaitingForListSize:
    return AcceptListSize(mail);
  case AXMailState::WaitingForListAddress:
    return RunCommandList(mail);
  case AXMailState::WaitingForNextTask:
    return AcceptTask(mail);
  }
}

void AXUCode::AcceptListSize(u32 mail)
{
  if (UpperHalf(mail) != LIST_SIZE_PREFIX)
  {
    // The state is left alone, so the next mail is again taken for a list size.
    LOG_ERROR(DSPHLE, "Unknown mail sent to AX::HandleMail; expected command list: {:08x}", mail);
    return;
  }
  m_command_list_size = LowerHalf(mail);
  m_mail_state = AXMailState::WaitingForListAddress;
}

void AXUCode::RunCommandList(u32 address)
{
  CopyCommandList(address, u16(m_command_list_size));
  HandleCommandList();
  m_command_list_size = 0;
  // The whole list has run by now. The mail is queued at once, and with no other mail pending,
  // only its interrupt waits for the given cycles.
  m_mail_queue.PushMail(MAIL_UCODE_YIELDED, Interrupt::Yes, LIST_DURATION_CYCLES);
  m_mail_state = AXMailState::WaitingForNextTask;
}

void AXUCode::AcceptTask(u32 mail)
{
  // A missing prefix is only logged; the mail is still treated as a task.
  if (!IsTaskMail(mail))
    LOG_WARNING(DSPHLE, "Rendering task without prefix CDD1: {:08x}", mail);

  switch (const u32 task = AsTaskMail(mail))
  {
  case TASK_RESUME:
    m_mail_queue.PushMail(MAIL_UCODE_RESUMED, Interrupt::Yes);
    break;
  case TASK_NEW_UCODE:
    // The mails that follow go to AcceptBootMail. The state still moves on below, so that this
    // ucode expects a new list if it is parked and later brought back.
    m_boot_setup_active = true;
    break;
  case TASK_RESET_TO_ROM:
    // Replacing the ucode destroys this object, so no member may be touched afterwards.
    return m_dsphle.ReplaceUCode(CRC_ROM);
  case TASK_CONTINUE:
    break;
  default:
    LOG_WARNING(DSPHLE, "Unknown task mail: {:08x}", task);
    // Returning here keeps the state, so another task mail is expected.
    return;
  }
  m_mail_state = AXMailState::WaitingForListSize;
}

// When nothing can be copied, the list that is still in the buffer runs again.
void AXUCode::CopyCommandList(u32 address, u16 size)
{
  m_list_position = 0;
  // A list that would fill the buffer exactly is refused too.
  if (size >= m_command_list.size())
    LOG_ERROR(DSPHLE, "Command list at {:08x} is too large: size={}", address, size);
  else
    CopyFromEmuByteSwapped(m_memory, std::span(m_command_list).first(size), address);
}

std::optional<AXParameters> AXUCode::TakeWords(size_t count)
{
  // The position never exceeds the buffer's size, so this subtraction can't wrap, whereas a sum of
  // position and count could. The limit is the end of the buffer, not the size that the CPU gave.
  if (count > m_command_list.size() - m_list_position)
  {
    LOG_ERROR(DSPHLE, "AX command list runs past the end of its buffer");
    return std::nullopt;
  }
  // From position 10, taking 4 words returns words 10 to 13 and leaves the position at 14. A
  // refused request does not move it.
  m_list_position += count;
  return AXParameters{std::span(m_command_list).subspan(m_list_position - count, count)};
}

bool AXUCode::LoadPolyphaseCoefficients(std::optional<u32> wanted_checksum)
{
  // Without a checksum the coefficients count as absent, so a failed search leaves none in use,
  // whatever the array still holds.
  m_coefficients_checksum.reset();
  for (const std::string& path : {File::GetUserPath(UserPathIndex::GCUserDir) + "dsp_coef.bin",
                                  File::GetSysDirectory() + "GC/dsp_coef.bin"})
  {
    LOG_INFO(DSPHLE, "Checking for polyphase resampling coeffs at {}", path);
    std::array<u8, sizeof(m_coefficients)> bytes;
    // A file of another size, or one that can't be read in full, is passed over for the next path.
    // The user's file comes before the system's.
    if (File::FileInfo(path).GetSize() != bytes.size() ||
        !File::IOFile(path, "rb").ReadBytes(bytes.data(), bytes.size()))
    {
      continue;
    }
    const u32 checksum = ComputeAdler32(bytes);
    // With no wanted checksum, the file's own is compared with itself and always matches.
    if (checksum != wanted_checksum.value_or(checksum))
      continue;

    for (size_t i = 0; i < m_coefficients.size(); ++i)
      m_coefficients[i] = Common::ReadBigEndian<s16>(&bytes[i * sizeof(s16)]);
    LOG_INFO(DSPHLE, "Using polyphase resampling coeffs from {}", path);
    m_coefficients_checksum = checksum;
    return true;
  }
  return false;
}

AXCoefficientSet AXUCode::GetCoefficientSet(u16 index) const
{
  const size_t first = index * AX_COEFFICIENT_SET_SIZE;
  // An empty set stands both for missing coefficients and for an index past the last set, so
  // callers have to expect one.
  if (!m_coefficients_checksum || first >= m_coefficients.size())
    return {};
  return std::span(m_coefficients).subspan(first, AX_COEFFICIENT_SET_SIZE);
}

// The coefficients are the console's own data, so a state only says which ones it needs.
void AXUCode::DoState(PointerWrap& p)
{
  DoStateCommon(p);
  p.Do(m_command_list, m_command_list_size);
  p.DoInRange(m_mail_state, AXMailState::WaitingForListSize, AXMailState::WaitingForNextTask);

  // Saving writes this copy, and loading reads into it, so the checksum of the coefficients in
  // memory is still there to compare.
  std::optional<u32> checksum = m_coefficients_checksum;
  p.Do(m_buffers, checksum);
  if (p.IsReading() && checksum != m_coefficients_checksum)
  {
    // A state saved without coefficients must run without them again, so those in memory are given
    // up even if no file is looked for.
    m_coefficients_checksum.reset();
    if (checksum && !LoadPolyphaseCoefficients(checksum))
    {
      Core::DisplayMessage("Could not find the DSP polyphase resampling coefficients used by the "
                           "savestate. Aborting load state.",
                           REFUSAL_DISPLAY_MS);
      return p.FailLoad();
    }
  }
  // The position in the command list is not saved, because CopyCommandList sets it to 0 before a
  // list runs.
  p.Do(m_compressor_position, m_accelerator);
}
}  // namespace DSP::HLE
