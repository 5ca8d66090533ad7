// An IOS device as the guest reaches it through the IPC block, and the request blocks it is sent.
// A request block is 64 bytes of guest memory: the command at +0, the result at +4, the descriptor
// at +8 and the command's arguments from +12. The kernel writes the reply into the same block.

#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/Logging/Log.h"

class PointerWrap;
namespace Core
{
class System;
}

namespace IOS::HLE
{
class EmulationKernel;

enum IPCCommandType : u32
{
  IPC_CMD_OPEN = 1,
  IPC_CMD_CLOSE = 2,
  IPC_CMD_READ = 3,
  IPC_CMD_WRITE = 4,
  IPC_CMD_SEEK = 5,
  IPC_CMD_IOCTL = 6,
  IPC_CMD_IOCTLV = 7,
  // Written at +0 of a request block that has been answered.
  IPC_REPLY = 8,
};

// The kernel's own answers.
enum ReturnCode : s32
{
  IPC_SUCCESS = 0,
  IPC_EACCES = -1,
  IPC_EEXIST = -2,
  IPC_EINVAL = -4,
  IPC_ENOENT = -6,
  IPC_EQUEUEFULL = -8,
  IPC_ENOMEM = -22,
};

constexpr u32 REQUEST_BLOCK_SIZE = 0x40;

struct Request
{
  Request(Core::System& system, u32 address);

  u32 address = 0;
  IPCCommandType command = IPC_CMD_OPEN;
  u32 fd = 0;
};

struct OpenRequest : Request
{
  OpenRequest(Core::System& system, u32 address);

  std::string path;
  u32 flags = 0;
};

struct ReadWriteRequest : Request
{
  ReadWriteRequest(Core::System& system, u32 address);

  u32 buffer = 0;
  u32 size = 0;
};

struct SeekRequest : Request
{
  SeekRequest(Core::System& system, u32 address);

  u32 offset = 0;
  u32 mode = 0;
};

struct IOCtlRequest : Request
{
  IOCtlRequest(Core::System& system, u32 address);

  void Log(std::string_view device_name, Common::Log::LogType type,
           Common::Log::LogLevel level = Common::Log::LogLevel::Info) const;
  void Dump(Core::System& system, std::string_view device_name, Common::Log::LogType type,
            Common::Log::LogLevel level = Common::Log::LogLevel::Info) const;
  void DumpUnknown(Core::System& system, std::string_view device_name, Common::Log::LogType type,
                   Common::Log::LogLevel level = Common::Log::LogLevel::Error) const;

  u32 request = 0;
  u32 buffer_in = 0;
  u32 buffer_in_size = 0;
  u32 buffer_out = 0;
  u32 buffer_out_size = 0;
};

struct IOCtlVRequest : Request
{
  struct IOVector
  {
    u32 address = 0;
    u32 size = 0;
  };

  // IOS counts each kind in a byte.
  static constexpr size_t MAX_VECTORS = 2 * 0xFF;

  // Rebuilt from the block alone, as after a state load.
  IOCtlVRequest(Core::System& system, u32 address);

  std::span<const IOVector> InVectors() const { return std::span(m_vectors).first(m_in_count); }
  std::span<const IOVector> IoVectors() const
  {
    return std::span(m_vectors).subspan(m_in_count, m_io_count);
  }

  // Counting the in vectors first, then the in-out vectors; null past the end.
  const IOVector* GetVector(size_t index) const;
  // Exactly these counts, and no vector at address 0.
  bool HasNumberOfValidVectors(size_t in_count, size_t io_count) const;
  // The table of vectors lay in guest RAM.
  bool IsReadable() const { return m_readable; }

  void Dump(Core::System& system, std::string_view device_name, Common::Log::LogType type,
            Common::Log::LogLevel level = Common::Log::LogLevel::Info) const;
  void DumpUnknown(Core::System& system, std::string_view device_name, Common::Log::LogType type,
                   Common::Log::LogLevel level = Common::Log::LogLevel::Error) const;

  u32 request = 0;

private:
  // Held in place, so that a request allocates nothing.
  std::array<IOVector, MAX_VECTORS> m_vectors{};
  size_t m_in_count = 0;
  size_t m_io_count = 0;
  bool m_readable = true;
};

// What a handler answers now. A handler that returns none answers later, through
// EmulationKernel::ScheduleIPCReply.
struct IPCReply
{
  // The time that IOS takes for most answers.
  static constexpr s64 DEFAULT_DELAY_TICKS = 48'000;

  IPCReply(s32 return_value_, s64 reply_delay_ticks_ = DEFAULT_DELAY_TICKS)
      : return_value(return_value_), reply_delay_ticks(reply_delay_ticks_)
  {
  }

  s32 return_value;
  s64 reply_delay_ticks;
};

class Device
{
public:
  enum class DeviceType : u32
  {
    Static = 0,
    // A per-device node under "/dev/usb/oh0", made when the guest opens it.
    OH0 = 1,
  };

  Device(EmulationKernel& ios, std::string device_name, DeviceType type = DeviceType::Static);
  virtual ~Device() = default;

  virtual void DoState(PointerWrap& p);
  const std::string& GetDeviceName() const { return m_name; }

  virtual std::optional<IPCReply> Open(const OpenRequest& request);
  virtual std::optional<IPCReply> Close(u32 fd);
  virtual std::optional<IPCReply> Seek(const SeekRequest&) { return Unsupported("Seek"); }
  virtual std::optional<IPCReply> Read(const ReadWriteRequest&) { return Unsupported("Read"); }
  virtual std::optional<IPCReply> Write(const ReadWriteRequest&) { return Unsupported("Write"); }
  virtual std::optional<IPCReply> IOCtl(const IOCtlRequest&) { return Unsupported("IOCtl"); }
  virtual std::optional<IPCReply> IOCtlV(const IOCtlVRequest&) { return Unsupported("IOCtlV"); }
  // On the emulation thread, at every IOS update.
  virtual void Update() {}
  virtual void UpdateWantDeterminism(bool) {}
  virtual DeviceType GetDeviceType() const { return m_device_type; }
  virtual bool IsOpened() const { return m_is_active; }

  Core::System& GetSystem() const;

protected:
  EmulationKernel& GetEmulationKernel() const { return m_ios; }

  EmulationKernel& m_ios;
  std::string m_name;
  DeviceType m_device_type;
  bool m_is_active = false;

private:
  std::optional<IPCReply> Unsupported(std::string_view command) const;
};
}  // namespace IOS::HLE
