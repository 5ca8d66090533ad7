/*
 * Buffers both directions of a peripheral's byte stream: what the game sends waits until a
 * subclass's Update consumes it, and the answers wait until they are taken.
 */
#include "Core/HW/Triforce/Peripherals/SerialPeripheral.h"

#include <algorithm>

#include "Common/PointerWrap.h"

void SerialPeripheral::ReceiveData(std::span<const u8> bytes)
{
  m_received.insert(m_received.end(), bytes.begin(), bytes.end());
}

void SerialPeripheral::ConsumeReceived(size_t count)
{
  // Asking for more than is there just empties the buffer. Spans from GetReceived are invalid
  // afterwards.
  m_received.erase(m_received.begin(), m_received.begin() + std::min(count, m_received.size()));
}

void SerialPeripheral::SendData(std::span<const u8> bytes)
{
  m_send_queue.insert(m_send_queue.end(), bytes.begin(), bytes.end());
}

void SerialPeripheral::TakeSendData(std::span<u8> destination)
{
  const size_t count = std::min(destination.size(), m_send_queue.size());
  // When fewer bytes wait than fit, the rest of the destination stays as it was.
  std::copy_n(m_send_queue.begin(), count, destination.begin());
  m_send_queue.erase(m_send_queue.begin(), m_send_queue.begin() + count);
}

void SerialPeripheral::AppendSendQueue(SerialPeripheral& other)
{
  m_send_queue.insert(m_send_queue.end(), other.m_send_queue.begin(), other.m_send_queue.end());
  other.m_send_queue.clear();
}

void SerialPeripheral::DoState(PointerWrap& p)
{
  p.DoByteVector(m_received);
  p.Do(m_send_queue);
}
