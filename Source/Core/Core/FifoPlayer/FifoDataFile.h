// A GPU FIFO log (.gxl): the GPU's registers at the start of a recording and, frame by frame, the
// commands that a guest sent it together with the memory that they read.

#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"

struct FifoMemoryUpdate
{
  // The update comes before the command byte at this offset of the frame.
  u32 fifo_position = 0;
  u32 address = 0;
  std::vector<u8> data;
  u8 type = 0;
};

struct FifoLogFrame
{
  std::vector<u8> fifo_data;
  // The first and the last burst of the recorded FIFO.
  u32 fifo_start = 0;
  u32 fifo_end = 0;
  std::vector<FifoMemoryUpdate> memory_updates;
};

class FifoDataFile
{
public:
  // Tells the user why, and gives null, if the file is damaged or does not suit the console's
  // memory. With `flags_only` it reads the header alone, and overrides the settings so that the
  // console gets the memory that the log was made with.
  static std::unique_ptr<FifoDataFile> Load(const std::string& path, bool flags_only);

  bool IsWii() const;
  // The EFB copies of these early logs are known to be broken.
  bool IsLegacyVersion() const;
  // "00000000" if the log names no game.
  const std::string& GetGameID() const { return m_game_id; }

  const std::array<u32, 256>& GetBPRegisters() const { return m_bp_registers; }
  const std::array<u32, 256>& GetCPRegisters() const { return m_cp_registers; }
  const std::array<u32, 4096>& GetXFMemory() const { return m_xf_memory; }
  const std::array<u32, 88>& GetXFRegisters() const { return m_xf_registers; }
  const std::vector<u8>& GetTextureMemory() const { return m_texture_memory; }

  u32 GetFrameCount() const { return u32(m_frames.size()); }
  const FifoLogFrame& GetFrame(u32 index) const { return m_frames[index]; }
  void AppendFrame(FifoLogFrame frame) { m_frames.push_back(std::move(frame)); }

private:
  class Reader;
  struct Header;

  bool ReadInitialState(Reader& reader, const Header& header);
  bool ReadFrames(Reader& reader, const Header& header);

  u32 m_version = 0;
  u32 m_flags = 0;
  std::string m_game_id = "00000000";

  std::array<u32, 256> m_bp_registers{};
  std::array<u32, 256> m_cp_registers{};
  std::array<u32, 4096> m_xf_memory{};
  std::array<u32, 88> m_xf_registers{};
  std::vector<u8> m_texture_memory;
  std::vector<FifoLogFrame> m_frames;
};
