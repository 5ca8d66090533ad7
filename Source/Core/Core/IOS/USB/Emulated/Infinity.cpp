#include "Core/IOS/USB/Emulated/Infinity.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <vector>

#include "Common/Assert.h"
#include "Common/Logging/Log.h"
#include "Core/IOS/IOS.h"
#include "Core/System.h"

namespace IOS::HLE::USB
{
namespace
{
constexpr size_t REPORT_SIZE = 32;
constexpr u32 ECHO_TIME_US = 500;
constexpr u32 REPLY_TIME_US = 1000;
constexpr u8 REPLY = 0xAA;
constexpr int WARM_UP_STEPS = 23;

// The record's position on the base: the hexagon, the two sides, and the five power discs.
u8 PositionPrefix(size_t record)
{
  return record == 0 ? 0x10 : record <= 3 ? 0x20 : 0x30;
}

// Block 0 of the guest is the figure's second block; the others are four blocks apart.
u8 BlockIndex(u8 block)
{
  return block == 0 ? 1 : u8(block * 4);
}
}  // namespace

InfinityFigure* InfinityBase::GetFigureByOrder(u8 order)
{
  for (const std::unique_ptr<InfinityFigure>& figure : m_figures)
  {
    if (figure && figure->order == order)
      return figure->present ? figure.get() : nullptr;
  }
  ASSERT_MSG(IOS_USB, false, "Unable to find Disney Figure requested by game");
  return nullptr;
}

std::array<u8, InfinityFigure::BLOCK_SIZE> InfinityBase::ReadBlock(u8 order, u8 block)
{
  std::lock_guard lock(m_mutex);
  std::array<u8, InfinityFigure::BLOCK_SIZE> data{};
  const u8 index = BlockIndex(block);
  if (const InfinityFigure* figure = GetFigureByOrder(order);
      figure && index < InfinityFigure::BLOCK_COUNT)
  {
    std::copy_n(figure->data.begin() + index * InfinityFigure::BLOCK_SIZE, data.size(),
                data.begin());
  }
  return data;
}

void InfinityBase::WriteBlock(u8 order, u8 block,
                              const std::array<u8, InfinityFigure::BLOCK_SIZE>& data)
{
  std::lock_guard lock(m_mutex);
  const u8 index = BlockIndex(block);
  InfinityFigure* figure = GetFigureByOrder(order);
  if (!figure || index >= InfinityFigure::BLOCK_COUNT)
    return;
  std::ranges::copy(data, figure->data.begin() + index * InfinityFigure::BLOCK_SIZE);
  // A file that once came up short is written no more.
  if (figure->file && figure->file.Seek(0) &&
      figure->file.WriteBytes(figure->data.data(), figure->data.size()))
  {
    figure->file.Flush();
  }
}

std::array<u8, 7> InfinityBase::GetFigureIdentifier(u8 order)
{
  std::lock_guard lock(m_mutex);
  std::array<u8, 7> identifier{};
  if (const InfinityFigure* figure = GetFigureByOrder(order))
    std::copy_n(figure->data.begin(), identifier.size(), identifier.begin());
  return identifier;
}

std::vector<u8> InfinityBase::GetPresentFigures()
{
  std::lock_guard lock(m_mutex);
  std::vector<u8> figures;
  for (size_t i = 0; i < m_figures.size(); ++i)
  {
    if (m_figures[i] && m_figures[i]->present)
      figures.push_back(u8(PositionPrefix(i) + m_figures[i]->order));
  }
  return figures;
}

u32 InfinityBase::GeneratorStep()
{
  const u32 e = m_a - std::rotl(m_b, 27);
  m_a = m_b ^ std::rotl(m_c, 17);
  m_b = m_c + m_d;
  m_c = m_d + e;
  m_d = e + m_a;
  return m_d;
}

void InfinityBase::SeedChallenge(u64 scrambled_seed)
{
  const u32 seed = Descramble(scrambled_seed);
  m_a = GENERATOR_CONSTANT;
  m_b = m_c = m_d = seed;
  for (int i = 0; i < WARM_UP_STEPS; ++i)
    GeneratorStep();
}

u64 InfinityBase::NextChallenge()
{
  return Scramble(GeneratorStep());
}

// The mask from its top bit down, the value from its bottom bit up.
u32 InfinityBase::Descramble(u64 value)
{
  u32 seed = 0;
  for (int bit = 63; bit >= 0; --bit, value >>= 1)
  {
    if ((SCRAMBLE_MASK >> bit) & 1)
      seed = seed << 1 | u32(value & 1);
  }
  return seed;
}

u64 InfinityBase::Scramble(u32 value)
{
  u64 result = 0;
  for (int bit = 0; bit < 64; ++bit)
  {
    result <<= 1;
    if ((SCRAMBLE_MASK >> bit) & 1)
    {
      result |= value & 1;
      value >>= 1;
    }
  }
  return result;
}

void InfinityBase::PlaceFigure(size_t position, u8 order, std::unique_ptr<InfinityFigure> figure)
{
  std::lock_guard lock(m_mutex);
  figure->present = true;
  figure->order = order;
  m_figures.at(position) = std::move(figure);
}

void InfinityBase::RemoveFigure(size_t position)
{
  std::lock_guard lock(m_mutex);
  m_figures.at(position).reset();
}

void InfinityBase::QueueNotice(const Reply& notice)
{
  m_notices.push_back(notice);
}

std::optional<InfinityBase::Reply> InfinityBase::PopNotice()
{
  if (m_notices.empty())
    return std::nullopt;
  const Reply notice = m_notices.front();
  m_notices.pop_front();
  return notice;
}
}  // namespace IOS::HLE::USB

namespace IOS::HLE
{
using namespace USB;

InfinityBaseDevice::InfinityBaseDevice(EmulationKernel& ios) : m_ios(ios)
{
  m_id = DEVICE_ID;
}

InfinityBaseDevice::~InfinityBaseDevice() = default;

InfinityBase& InfinityBaseDevice::Base() const
{
  return m_ios.GetSystem().GetInfinityBase();
}

DeviceDescriptor InfinityBaseDevice::GetDeviceDescriptor() const
{
  return {0x12,      0x01,       0x0200, 0x00, 0x00, 0x00, 0x20,
          VENDOR_ID, PRODUCT_ID, 0x0200, 0x01, 0x02, 0x03, 0x01};
}

std::vector<ConfigDescriptor> InfinityBaseDevice::GetConfigurations() const
{
  return {{0x09, 0x02, 0x0029, 0x01, 0x01, 0x00, 0x80, 0xFA, 0x00}};
}

std::vector<InterfaceDescriptor> InfinityBaseDevice::GetInterfaces(u8) const
{
  return {{0x09, 0x04, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00}};
}

std::vector<EndpointDescriptor> InfinityBaseDevice::GetEndpoints(u8, u8, u8) const
{
  return {{0x07, 0x05, 0x81, 0x03, 0x0020, 0x01, 0x00},
          {0x07, 0x05, 0x01, 0x03, 0x0020, 0x01, 0x00}};
}

bool InfinityBaseDevice::Attach()
{
  m_attached = true;
  return true;
}

bool InfinityBaseDevice::AttachWithInterface(u8 interface)
{
  Attach();
  m_active_interface = interface;
  return true;
}

int InfinityBaseDevice::CancelTransfer(u8 endpoint)
{
  LOG_INFO(IOS_USB, "[{:04x}:{:04x} {}] Cancelling transfers (endpoint {:#x})", VENDOR_ID,
           PRODUCT_ID, m_active_interface, endpoint);
  return 0;
}

int InfinityBaseDevice::SubmitTransfer(std::unique_ptr<IntrMessage> message)
{
  if (message->length != REPORT_SIZE || !message->HasValidData(REPORT_SIZE))
  {
    LOG_ERROR(IOS_USB, "Infinity Base command invalid");
    return IPC_EINVAL;
  }
  InfinityBase::Reply request;
  const std::unique_ptr<u8[]> buffer = message->MakeBuffer(REPORT_SIZE);
  std::copy_n(buffer.get(), REPORT_SIZE, request.begin());

  switch (request[0])
  {
  case 0x00:
    m_queries.push_back(std::move(message));
    return 0;
  case 0xAA:
  case 0xAB:
  {
    std::optional<InfinityBase::Reply> data = Base().PopNotice();
    if (!data && !m_responses.empty())
    {
      data = m_responses.front();
      m_responses.pop_front();
    }
    if (!data)
    {
      m_queries.push_back(std::move(message));
      return 0;
    }
    message->FillBuffer(data->data(), REPORT_SIZE);
    message->CompleteTransferAfter(REPORT_SIZE, REPLY_TIME_US);
    return 0;
  }
  case 0xFF:
  {
    const InfinityBase::Reply reply = Execute(request);
    message->FillBuffer(request.data(), REPORT_SIZE);
    message->CompleteTransferAfter(REPORT_SIZE, ECHO_TIME_US);
    if (!m_queries.empty())
    {
      const std::unique_ptr<IntrMessage> query = std::move(m_queries.front());
      m_queries.pop_front();
      query->FillBuffer(reply.data(), REPORT_SIZE);
      query->CompleteTransferAfter(REPORT_SIZE, REPLY_TIME_US);
    }
    else
    {
      m_responses.push_back(reply);
    }
    return 0;
  }
  default:
    return 0;
  }
}

InfinityBase::Reply InfinityBaseDevice::Execute(const InfinityBase::Reply& command)
{
  const u8 code = command[2];
  const u8 sequence = command[3];
  InfinityBase& base = Base();
  InfinityBase::Reply reply{};
  std::vector<u8> body;
  switch (code)
  {
  case 0x80:
  {
    constexpr std::array<u8, 24> ACTIVATED = {0xAA, 0x15, 0x00, 0x00, 0x0F, 0x01, 0x00, 0x03,
                                              0x02, 0x09, 0x09, 0x43, 0x20, 0x32, 0x62, 0x36,
                                              0x36, 0x4B, 0x34, 0x99, 0x67, 0x31, 0x93, 0x8C};
    std::ranges::copy(ACTIVATED, reply.begin());
    return reply;
  }
  case 0x81:
  {
    u64 seed = 0;
    for (size_t i = 4; i < 12; ++i)
      seed = seed << 8 | command[i];
    base.SeedChallenge(seed);
    body = {REPLY, 0x01, sequence};
    break;
  }
  case 0x83:
  {
    const u64 value = base.NextChallenge();
    body = {REPLY, 0x09, sequence};
    for (int shift = 56; shift >= 0; shift -= 8)
      body.push_back(u8(value >> shift));
    break;
  }
  case 0x90:
  case 0x92:
  case 0x93:
  case 0x95:
  case 0x96:
  case 0xB5:
    body = {REPLY, 0x01, sequence};
    break;
  case 0xA1:
  {
    const std::vector<u8> figures = base.GetPresentFigures();
    body = {REPLY, u8(1 + 2 * figures.size()), sequence};
    for (const u8 figure : figures)
      body.insert(body.end(), {figure, 0x09});
    break;
  }
  case 0xA2:
  {
    const auto data = base.ReadBlock(command[4], command[5]);
    body = {REPLY, 0x12, sequence, 0x00};
    body.insert(body.end(), data.begin(), data.end());
    break;
  }
  case 0xA3:
  {
    std::array<u8, InfinityFigure::BLOCK_SIZE> data;
    std::copy_n(command.begin() + 7, data.size(), data.begin());
    base.WriteBlock(command[4], command[5], data);
    body = {REPLY, 0x02, sequence, 0x00};
    break;
  }
  case 0xB4:
  {
    const auto identifier = base.GetFigureIdentifier(command[4]);
    body = {REPLY, 0x09, sequence, 0x00};
    body.insert(body.end(), identifier.begin(), identifier.end());
    break;
  }
  default:
    LOG_ERROR(IOS_USB, "Unhandled Infinity Base Command: {}", code);
    return reply;
  }
  // The low byte of the sum of all the bytes before it.
  body.push_back(u8(std::accumulate(body.begin(), body.end(), 0u)));
  std::ranges::copy(body, reply.begin());
  return reply;
}

int InfinityBaseDevice::SelectInterface(u8 interface)
{
  m_active_interface = interface;
  return 0;
}
}  // namespace IOS::HLE
