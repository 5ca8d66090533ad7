// AX, the GameCube's general mixer. Every 5 ms the game sends a command list, which renders its
// voices into nine buffers, trades the aux buffers with the CPU's effects and writes the result to
// main memory.

#pragma once

#include <array>
#include <optional>
#include <span>

#include "Core/HW/DSPHLE/UCodes/AX/AXVoice.h"
#include "Core/HW/DSPHLE/UCodes/UCodeBase.h"

namespace DSP::HLE
{
// The words after a command's opcode.
struct AXParameters
{
  u16 operator[](size_t index) const { return words[index]; }
  u32 Address(size_t index) const { return JoinHalves(words[index], words[index + 1]); }

  std::span<const u16> words;
};

class AXUCode : public UCodeBase
{
public:
  static bool Knows(u32 crc);
  AXUCode(DSPHLE& dsphle, u32 crc);

  void Initialize() override;
  void HandleMail(u32 mail) override;
  void Update() override;
  void DoState(PointerWrap& p) override;

protected:
  static constexpr u32 MAX_FRAME_SAMPLES = 5 * AX_SAMPLES_PER_MS;

  // Some channels' worth of samples from the guest; zeros where that was not RAM.
  struct Download
  {
    std::span<const s32> operator[](size_t index) const
    {
      return std::span(samples).subspan(index * length, length);
    }

    size_t length;
    std::array<s32, AX_BUS_CHANNELS * MAX_FRAME_SAMPLES> samples{};
  };

  AXUCode(DSPHLE& dsphle, u32 crc, u32 frame_samples);

  virtual void HandleCommandList();
  // Gives nothing, and logs it, at the end of the list's buffer.
  std::optional<AXParameters> TakeWords(size_t count);

  void InitBuffers(u32 table_address);
  void Compress(u16 threshold, u16 release_frames, u32 table_address);
  void Upload(u32 address, u32 first_channel, u32 count = 1);
  Download Fetch(u32 address, u32 count = 1) const;
  void Add(u32 channel, std::span<const s32> samples, s32 volume = AX_UNITY_VOLUME);
  void Subtract(u32 channel, std::span<const s32> samples);
  void OutputStereo(u32 address);
  AXCoefficientSet GetCoefficientSet(u16 index) const;

  // By AXChannel, each as long as a frame.
  std::vector<std::span<s32>> m_channels;
  AXAccelerator m_accelerator;
  AXVoiceChain m_voice_chain;

private:
  static constexpr u32 OLD_VERSION = 0x4E8A'8B21;

  enum class AXMailState : u32
  {
    WaitingForListSize,
    WaitingForListAddress,
    WaitingForNextTask,
  };

  void AcceptListSize(u32 mail);
  void RunCommandList(u32 address);
  void AcceptTask(u32 mail);
  void CopyCommandList(u32 address, u16 size);
  bool LoadPolyphaseCoefficients(std::optional<u32> wanted_checksum);

  void RunMixingCommand(u16 opcode, AXParameters parameters);
  void AddBuffersWithVolume(AXParameters parameters);
  void AddToMain(u32 address);
  void MixAux(AXChannel bus, u32 write_address, u32 read_address);
  void MixAuxBStereo(u32 upload_address, u32 download_address);
  void SendAuxAndMix(AXParameters parameters);
  void SetMain(u32 address, bool invert_left);

  void RenderVoiceList(u32 address);
  void RenderVoice(AXParameterBlock& block, u32 offset);
  AXMixFlags DecodeMixerControl(u16 control) const;

  std::array<std::array<s32, MAX_FRAME_SAMPLES>, AUX_C_LEFT> m_buffers{};
  std::array<u16, 512> m_command_list{};
  u32 m_command_list_size = 0;
  size_t m_list_position = 0;
  // The image of the DSP's coefficient ROM, if the player has one.
  std::optional<u32> m_coefficients_checksum;
  std::array<s16, 4 * AX_COEFFICIENT_SET_SIZE> m_coefficients{};
  u16 m_compressor_position = 0;
  AXMailState m_mail_state = AXMailState::WaitingForListSize;
};
}  // namespace DSP::HLE
