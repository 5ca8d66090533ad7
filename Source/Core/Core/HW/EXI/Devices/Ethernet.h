// The broadband adapter. The guest's driver programs it through two register spaces: six EXI
// registers, and the adapter's own 4 KB of memory (the MX space), which holds its registers and
// the ring of 256-byte pages into which received frames are written. Frames leave and arrive
// through one of five network back ends.

#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>

#include "Common/Network/Address.h"
#include "Core/HW/EXI/EXIDevice.h"

namespace ExpansionInterface
{
enum class BBAMode
{
  TAP,
  XLink,
  TAPServer,
  BuiltIn,
  IPC,
};

class CEXIETHERNET final : public IEXIDevice
{
public:
  // What a back end does with the frames; the reader thread that each one starts delivers them.
  class NetworkInterface
  {
  public:
    explicit NetworkInterface(CEXIETHERNET* adapter) : m_adapter(adapter) {}
    NetworkInterface(const NetworkInterface&) = delete;
    NetworkInterface& operator=(const NetworkInterface&) = delete;

    // True as well when it was active already.
    virtual bool Activate() { return false; }
    virtual void Deactivate() {}
    virtual bool IsActive() { return false; }
    // True when the frame was taken; CompleteTransmit follows once it is out.
    virtual bool SendFrame(const u8* frame, u32 size) = 0;
    virtual bool StartReadThread() { return false; }
    virtual void EnableReceive() {}
    virtual void DisableReceive() {}
    virtual ~NetworkInterface() = default;

  protected:
    CEXIETHERNET* m_adapter;
  };

  class TAPNetworkInterface;
  class XLinkNetworkInterface;
  class TAPServerNetworkInterface;
  class BuiltInNetworkInterface;
  class IPCNetworkInterface;

  static constexpr std::size_t MX_SIZE = 4096;
  static constexpr std::size_t TRANSMIT_BUFFER_SIZE = 1518;
  static constexpr std::size_t RECEIVE_BUFFER_SIZE = 2048;

  // The MX registers that the back ends and the tests name.
  enum MXRegister : u16
  {
    NCRA = 0x00,
    NCRB = 0x01,
    LTPS = 0x04,
    LRPS = 0x05,
    IMR = 0x08,
    IR = 0x09,
    BP = 0x0A,
    IOB = 0x10,
    RWP = 0x16,
    RRP = 0x18,
    RHBP = 0x1A,
    PAR = 0x20,
    MAR = 0x26,
    TXFIFOCNT = 0x3E,
    WRTXFIFOD = 0x48,
    MISC2 = 0x50,
  };

  CEXIETHERNET(Core::System& system, BBAMode mode);
  ~CEXIETHERNET() override;

  void ImmWrite(u32 data, u32 size) override;
  u32 ImmRead(u32 size) override;
  void DMAWrite(u32 address, u32 size) override;
  void DMARead(u32 address, u32 size) override;
  bool IsPresent() const override { return true; }
  void SetCS(int chip_select) override;
  void DoState(PointerWrap& p) override;
  bool IsInterruptSet() override;

  // For the back ends. ReceiveFrame runs on a back end's reader thread, CompleteTransmit on the
  // thread that sent the frame.
  bool ReceiveFrame();
  void CompleteTransmit();
  Common::MacAddress GetStationAddress();
  std::span<u8, RECEIVE_BUFFER_SIZE> GetReceiveBuffer() { return m_receive_buffer; }
  void SetReceiveLength(u32 length) { m_receive_length = length; }
  // The low bytes of the receive write and read pages, which tell how full the guest's ring is.
  std::pair<u8, u8> GetRingPages();

  NetworkInterface& GetNetworkInterface() { return *m_network_interface; }

  static u32 MulticastHash(std::span<const u8, 6> destination);

private:
  struct TransferState
  {
    bool writes = false;
    bool mx_region = false;
    u16 address = 0;
    bool started = false;
  };

  // May give the station an address of its own.
  void CreateNetworkInterface(BBAMode mode, Common::MacAddress& station,
                              const std::string& mac_text);
  void WriteCommandWord(u32 data);
  void WriteEXIRegister(u32 value);
  void WriteMXRegister(u32 value, u32 size);
  u8 WriteNetworkControlA(u8 command);
  void AppendToTransmitFIFO(std::span<const u8> bytes);
  void SendFromFIFO();
  bool AcceptsFrame(std::span<const u8> frame);
  void StoreFrameInRing(std::span<const u8> frame);
  u8 ReadMX(u32 address) const;
  void WriteMX(u32 address, u8 value);
  u16 ReadMX16(u32 address) const;
  void WriteMX16(u32 address, u16 value);
  u16 NextPage(u16 page) const;
  void RaiseInterrupt(u8 status_bit, bool from_cpu_thread);

  TransferState m_transfer;
  u8 m_interrupt_mask = 0;
  std::atomic<u8> m_interrupt_cause = 0;

  // Guards the MX space between the CPU thread and a back end's reader. Never held while the back
  // end is called, since the back end calls the adapter with its own lock held.
  mutable std::mutex m_mx_mutex;
  std::unique_ptr<std::array<u8, MX_SIZE>> m_mx;
  std::unique_ptr<std::array<u8, TRANSMIT_BUFFER_SIZE>> m_transmit_buffer;
  std::array<u8, RECEIVE_BUFFER_SIZE> m_receive_buffer{};
  u32 m_receive_length = 0;

  std::unique_ptr<NetworkInterface> m_network_interface;
};
}  // namespace ExpansionInterface
