// A record of the DSP's register accesses and DMA, for study in a network analyser.

#pragma once

#include <memory>
#include <string>

#include "Common/CommonTypes.h"

class PcapWriter;

namespace DSP
{
class DSPCaptureLogger
{
public:
  virtual ~DSPCaptureLogger() = default;
  virtual void LogHwRead(u16 address, u16 value) = 0;
  virtual void LogHwWrite(u16 address, u16 value) = 0;
  // The data are the DSP memory's words from the DSP byte address on, in host order.
  virtual void LogDma(u16 control, u32 guest_address, u16 dsp_address, u16 length,
                      const u8* data) = 0;
};

class NullDSPCaptureLogger final : public DSPCaptureLogger
{
public:
  void LogHwRead(u16, u16) override {}
  void LogHwWrite(u16, u16) override {}
  void LogDma(u16, u32, u16, u16, const u8*) override {}
};

class PCAPDSPCaptureLogger final : public DSPCaptureLogger
{
public:
  explicit PCAPDSPCaptureLogger(const std::string& path);
  ~PCAPDSPCaptureLogger() override;

  void LogHwRead(u16 address, u16 value) override { LogRegister(true, address, value); }
  void LogHwWrite(u16 address, u16 value) override { LogRegister(false, address, value); }
  void LogDma(u16 control, u32 guest_address, u16 dsp_address, u16 length, const u8* data) override;

private:
  void LogRegister(bool read, u16 address, u16 value);

  std::unique_ptr<PcapWriter> m_writer;
};
}  // namespace DSP
