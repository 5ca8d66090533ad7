// The cabinet's I/O board, which speaks the JVS protocol: framed, escaped and summed packets to
// numbered nodes, with a broadcast reset and address assignment, its identity and features, and
// commands that read switches, coins and analog channels and set outputs. The values themselves
// are the I/O ports'.

#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "Core/HW/Triforce/Peripherals/SerialPeripheral.h"

class IOPorts;

class JVSIO : public SerialPeripheral
{
public:
  enum class Report : u8
  {
    Normal = 1,
    ParameterSizeError = 2,
    ParameterDataError = 3,
  };

  enum class Status : u8
  {
    Normal = 1,
    UnknownCommand = 2,
    ChecksumError = 3,
  };

  // What a command leaves: a report that goes before its data, or a status that ends the frame.
  struct Result
  {
    bool is_status = false;
    u8 code = u8(Report::Normal);
  };

  // Reads the parameters of one request frame, a command after another.
  class Request
  {
  public:
    explicit Request(std::span<const u8> bytes) : m_bytes(bytes) {}
    size_t Left() const { return m_bytes.size() - m_at; }
    u8 Peek() const { return m_bytes[m_at]; }
    std::span<const u8> Rest() const { return m_bytes.subspan(m_at); }
    std::span<const u8> Take(size_t count);
    // Callers make sure that a byte is left.
    u8 TakeByte() { return Take(1)[0]; }

  private:
    std::span<const u8> m_bytes;
    size_t m_at = 0;
  };

  explicit JVSIO(IOPorts& ports) : m_ports(ports) {}

  void Update() override;
  void DoState(PointerWrap& p) override;

protected:
  virtual Result HandleCommand(u8 command, Request& request, std::vector<u8>& reply);
  // The identity and the feature table that the variants add.
  Result Identify(u8 command, std::string_view identity, std::span<const u8> features,
                  Request& request, std::vector<u8>& reply);

  IOPorts& m_ports;

private:
  void CountCoins();
  void ProcessBroadcastFrame(Request& request);
  void ProcessFrame(Request& request);
  void SendFrame(const std::vector<u8>& reply);

  u8 m_node_address = 0;
  std::vector<u8> m_last_reply;
  std::array<u16, 2> m_coin_counters{};
  std::array<u8, 2> m_previous_coin_flags{};
};

class JVSIO_837_13551 final : public JVSIO
{
public:
  using JVSIO::JVSIO;

private:
  Result HandleCommand(u8 command, Request& request, std::vector<u8>& reply) override;
};

class JVSIO_837_13844 final : public JVSIO
{
public:
  using JVSIO::JVSIO;

private:
  Result HandleCommand(u8 command, Request& request, std::vector<u8>& reply) override;
};

class JVSIO_FCA1 final : public JVSIO
{
public:
  using JVSIO::JVSIO;

private:
  Result HandleCommand(u8 command, Request& request, std::vector<u8>& reply) override;
};
