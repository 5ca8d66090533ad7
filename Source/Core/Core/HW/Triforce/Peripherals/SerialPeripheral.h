// A device behind the arcade baseboard that speaks a byte stream: the I/O board, the card readers,
// the wheels and the touchscreen. It sees only the bytes that the game sent it and those it
// answers.

#pragma once

#include <deque>
#include <span>
#include <vector>

#include "Common/CommonTypes.h"

class PointerWrap;

class SerialPeripheral
{
public:
  SerialPeripheral() = default;
  virtual ~SerialPeripheral() = default;
  SerialPeripheral(const SerialPeripheral&) = delete;
  SerialPeripheral& operator=(const SerialPeripheral&) = delete;

  // Consumes what it can of the received bytes, and answers into the send queue. It also runs when
  // nothing new has come, so that a peripheral can keep its own time.
  virtual void Update() = 0;
  virtual void DoState(PointerWrap& p);

  void ReceiveData(std::span<const u8> bytes);
  size_t GetSendSize() const { return m_send_queue.size(); }
  // Moves as many bytes as the destination holds.
  void TakeSendData(std::span<u8> destination);
  // Moves the other's whole send queue behind this one's.
  void AppendSendQueue(SerialPeripheral& other);

protected:
  std::span<const u8> GetReceived() const { return m_received; }
  void ConsumeReceived(size_t count);
  void SendByte(u8 value) { m_send_queue.push_back(value); }
  void SendData(std::span<const u8> bytes);

private:
  std::vector<u8> m_received;
  std::deque<u8> m_send_queue;
};
