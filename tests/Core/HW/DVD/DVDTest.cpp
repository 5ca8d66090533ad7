/*
 * Checks the emulated disc drive from several sides: a guest program, the timing of reads, the
 * decoder of streamed music, the drive's registers and the log of files read. Most tests use a
 * fixture that writes a command to the registers and runs emulated time until the drive clears its
 * start bit. Its artificial disc records the reads of its data area in a vector of the fixture, so
 * a test can compare what the drive fetched. An error stays in the drive until a further command
 * asks for it, so tests fetch it right after the command that failed.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "AudioCommon/SoundStream.h"
#include "Common/Config/Config.h"
#include "Common/Logging/LogManager.h"
#include "Common/ScopeGuard.h"
#include "Core/HW/DVD/DVDInterface.h"
#include "Core/HW/DVD/DVDThread.h"
#include "Core/HW/EXI/Devices/IPL.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/SystemTimers.h"
#include "Core/State.h"
#include "DiscIO/DiscLayout.h"
#include "DiscIO/FileSystem.h"
#include "DiscIO/Volume.h"
#include "Support/AlertCapture.h"
#include "Support/BuildPaths.h"
#include "Support/GuestRun.h"
#include "Support/LogCapture.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace DVD;

constexpr u64 ONE_SECOND = SystemTimers::GAMECUBE_CPU_CLOCK;

using DiscDrive = Support::OnEveryCore;
INSTANTIATE_ON_EVERY_CORE(DiscDrive);

TEST_P(DiscDrive, AProgramReadsAFileAndStreams)
{
  EXPECT_TRUE(Passed(RunGuest("disc_drive.iso")));
}

// The expected ticks were worked out apart from this code, from the drive's formulas.
TEST(DiscTiming, ASeriesOfReadsTakesExactlyTheseTicks)
{
  const struct
  {
    const char* name;
    // The first two values are the current time and the clock rate, both in ticks. The rows "a
    // second layer" and "fast" set the two flags after them.
    ReadTimer::Conditions conditions;
    u64 offset;
    u32 length;
    s64 ticks;
  } reads[] = {
      {"a long seek", {0, ONE_SECOND}, 0x1000'0000, 0x1'8000, 59'224'889},
      {"behind the reading ahead", {100'000'000, ONE_SECOND}, 0x1001'8000, 0x2'0000, 2'190'036},
      {"from the full buffer", {2'000'000'000, ONE_SECOND}, 0x1004'0100, 0x8000, 766'208},
      {"a short seek back", {2'500'000'000, ONE_SECOND}, 0x0FF0'0000, 0x20, 20'746'754},
      {"far out", {3'000'000'000, ONE_SECOND}, 0x5000'0000, 0x1'0000, 78'214'435},
      {"a second layer", {4'000'000'000, ONE_SECOND, true}, 0x1'8000'0000, 0x1'0000, 64'298'479},
      {"fast", {5'000'000'000, ONE_SECOND, false, true}, 0x20, 0x1'0000, 1'240'817},
  };

  // One buffer serves the whole series, so the order of the rows matters. The second read starts
  // at 0x10018000, exactly where the first one ended, and finds what was read ahead since then.
  ReadAheadBuffer buffer;
  for (const auto& read : reads)
  {
    ReadTimer timer(read.conditions, buffer, read.offset);
    s64 ticks = 0;
    for (u64 at = read.offset, end = at + read.length; at < end;)
    {
      // Cuts the read at ECC block boundaries. With the 32 KiB blocks of a DVD, the read at
      // 0x10040100 gives a piece of 0x7F00 bytes and one of 0x100.
      const u64 block_end = std::min(end, (at / ECC_BLOCK_SIZE + 1) * ECC_BLOCK_SIZE);
      // The exchange moves the position on and yields the old one for the length. Later values
      // replace earlier ones, so the row is compared with the time of its last block.
      ticks = timer.NextBlock(u32(block_end - std::exchange(at, block_end)));
    }
    timer.Finish(buffer);
    EXPECT_EQ(ticks, read.ticks) << read.name;
  }
}

TEST(DTKDecoder, FiltersPredictFromTheLastTwoSamples)
{
  // One impulse on the left, and the most negative value throughout on the right.
  const struct
  {
    u8 header;
    std::array<s16, 6> samples;
  } cases[] = {
      {0x00, {0x1000, -0x8000, 0, -0x8000, 0, -0x8000}},
      {0x14, {256, -2048, 240, -3968, 225, -5768}},
      {0x24, {256, -2048, 460, -5728, 618, -10677}},
      {0x30, {4096, -0x8000, 6272, -0x8000, 6084, -0x8000}},
      {0x7C, {1, -8, 0, -8, 0, -8}},
  };
  for (const auto& expected : cases)
  {
    // Each data byte holds one sample for both channels, the left one in the low nibble: 0x81 is 1
    // on the left and -8 on the right. The left impulse is followed by zeros, so later left
    // samples show the prediction alone.
    std::array<u8, DTKDecoder::BLOCK_SIZE> block = {
        expected.header, expected.header, 0, 0, 0x81, 0x80, 0x80};
    std::array<s16, DTKDecoder::SAMPLES_PER_BLOCK> samples;
    // A new decoder for each case starts without earlier samples to predict from.
    DTKDecoder().DecodeBlock(block, samples);
    EXPECT_EQ(std::vector(&samples[0], &samples[6]),
              std::vector(expected.samples.begin(), expected.samples.end()))
        << int{expected.header};
  }
}

using Range = std::pair<u64, u64>;

// A blank disc with one unreadable block, which notes the reads beyond its system area.
class ScratchedImage final : public DiscIO::BlobReader
{
public:
  static constexpr u64 DATA = 0x10'0000;
  static constexpr u64 SCRATCH = 0x20'0000;

  // The vector is kept by reference and has to outlive the image.
  explicit ScratchedImage(std::vector<Range>& reads) : m_reads(reads) {}

  DiscIO::BlobType GetBlobType() const override { return {}; }
  std::unique_ptr<BlobReader> CopyReader() const override { return nullptr; }
  u64 GetRawSize() const override { return 0x100'0000; }
  u64 GetDataSize() const override { return GetRawSize(); }

  bool Read(u64 offset, u64 length, u8* out) override
  {
    // The start of a read decides its filling: zeros below DATA, 0xDA from there on.
    std::fill_n(out, length, offset < DATA ? 0 : 0xDA);
    // Without the magic word the blank image would not be recognised as a GameCube disc.
    if (offset == DiscIO::DiscHeader::GAMECUBE_MAGIC)
      Common::WriteBigEndian<u32>(out, DiscIO::GAMECUBE_DISC_MAGIC);
    if (offset >= DATA)
      m_reads.emplace_back(offset, length);
    // Just a read that starts exactly at SCRATCH fails, which suffices because the drive fetches a
    // long read block by block.
    return offset != SCRATCH;
  }

private:
  std::vector<Range>& m_reads;
};

// Drives the registers from the host, with a CPU so slow that emulated seconds cost nothing.
class Drive : public testing::Test
{
protected:
  enum : u32
  {
    STATUS = 0x0C00'6000,
    COVER = 0x0C00'6004,
    COMMAND = 0x0C00'6008,
    DMA_ADDRESS = 0x0C00'6014,
    DMA_LENGTH = 0x0C00'6018,
    CONTROL = 0x0C00'601C,
    RESULT = 0x0C00'6020,
    AUDIO_CONTROL = 0x0C00'6C00,
    AUDIO_VOLUME = 0x0C00'6C04,

    ERROR_INTERRUPT = 0x04,
    DONE_INTERRUPT = 0x10,
    COVER_OPEN = 1,
    COVER_INTERRUPT = 4,
    BUFFER = 0x10'0000,
  };

  void InsertScratchedDisc()
  {
    drive.SetDisc(DiscIO::CreateDiscFromBlob(std::make_unique<ScratchedImage>(reads)));
    // Sets the state directly, without the commands that a booting console would send. In this
    // state the drive still accepts the audio setup 0xE4010000, which it refuses once it is Ready.
    drive.ChangeDriveState(DVDDriveState::ReadyNoReadsMade);
  }

  void StartStreaming(u64 offset, u32 length)
  {
    // Needs a drive that has made no reads yet. Offsets go to the drive in units of four bytes. A
    // failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(Command(0xE401'0000) && Command(0xE100'0000, u32(offset / 4), length));
    machine.WriteRegister<u32>(AUDIO_CONTROL, 3);
  }

  // True when it ends without an error.
  bool Command(u32 command, u32 first = 0, u32 second = 0)
  {
    // Writing ones acknowledges what an earlier command left behind; an old error bit would spoil
    // the comparison at the end.
    machine.WriteRegister<u32>(STATUS, ERROR_INTERRUPT | DONE_INTERRUPT);
    machine.WriteRegister<u32>(COMMAND, command);
    machine.WriteRegister<u32>(COMMAND + 4, first);
    machine.WriteRegister<u32>(COMMAND + 8, second);
    machine.WriteRegister<u32>(DMA_ADDRESS, BUFFER);
    // Large enough for the longest read here, 0x18000 bytes.
    machine.WriteRegister<u32>(DMA_LENGTH, 0x2'0000);
    machine.WriteRegister<u32>(CONTROL, 1);
    // The start bit falls when the command is done. Each round lets 2 ms of emulated time pass.
    while (machine.ReadRegister<u32>(CONTROL) & 1)
      machine.RunTicks(ONE_SECOND / 500);
    return machine.ReadRegister<u32>(STATUS) == DONE_INTERRUPT;
  }

  u32 TakeError()
  {
    // This command fetches the pending error. The top byte of the answer tells the state of the
    // drive and the other three the error, as in 0x01 and 0x023A00 without a disc.
    EXPECT_TRUE(Command(0xE000'0000));
    return machine.ReadRegister<u32>(RESULT);
  }

  // Acknowledges the cover's interrupt.
  u32 TakeCover()
  {
    const u32 cover = machine.ReadRegister<u32>(COVER);
    // Writing the value back clears the interrupt bit that was read as set.
    machine.WriteRegister<u32>(COVER, cover);
    return cover;
  }

  std::string ReadGameID()
  {
    // After a change of discs the drive refuses to read the disc ID until it has been reset.
    drive.ResetDriveState(true);
    EXPECT_TRUE(Command(0xA800'0040));
    return system.GetMemory().GetString(BUFFER, 6);
  }

  // Declared before the machine and so destroyed after it, because the disc in the drive writes to
  // this vector.
  std::vector<Range> reads;
  Support::Machine machine{
      {.settings = {"Main.Core.OverclockEnable=True", "Main.Core.Overclock=0.01",
                    "Main.Core.AutoDiscChange=True"}}};
  Core::System& system = machine.GetSystem();
  DVDInterface& drive = system.GetDVDInterface();
};

TEST_F(Drive, EachStateAndEachBadCommandHasItsErrorCode)
{
  EXPECT_FALSE(Command(0xA800'0000, 0, 32));
  EXPECT_EQ(TakeError(), 0x0102'3A00u);
  InsertScratchedDisc();

  using enum DVDDriveState;
  const struct
  {
    DVDDriveState state;
    u32 command;
    u32 error;
  } cases[] = {
      {DiscChanged, 0xA800'0040, 0x0206'2800},
      {MotorStopped, 0xE400'0000, 0x0402'0400},
      {DiscIdNotRead, 0xA800'0000, 0x0502'0401},
      {ReadyNoReadsMade, 0xE100'0000, 0x05'2001},
      {ReadyNoReadsMade, 0xE200'0000, 0x05'2001},
      {ReadyNoReadsMade, 0xE401'0000, 0},
      {Ready, 0xE401'0000, 0x05'2402},
      {Ready, 0xE102'0000, 0x05'2401},
      {Ready, 0xE204'0000, 0x05'2401},
      {Ready, 0xD900'0000, 0x05'2000},
      {Ready, 0xAD07'0000, 0x05'2000},
      {Ready, 0xAB00'0000, 0},
      {Ready, 0xA800'0001, 0},
      {Ready, 0xFF00'0000, 0},
      {Ready, 0x1100'0000, 0x05'2000},
  };
  // Takes the alert of the unknown command 0x11000000, which is checked after the loop.
  const Support::AlertCapture alerts;
  for (const auto& expected : cases)
  {
    // Commands can move the drive to another state, so each row sets its own.
    drive.ChangeDriveState(expected.state);
    EXPECT_EQ(Command(expected.command), expected.error == 0) << std::hex << expected.command;
    EXPECT_EQ(TakeError(), expected.error) << std::hex << expected.command;
  }
  EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"Unknown DVD command 11000000 - fatal error"});
}

TEST_F(Drive, TheDebugUnlockNamesTheSequenceThatItWasGiven)
{
  const struct
  {
    u32 words[3];
    const char* result;
  } cases[] = {
      {{0xFF01'4D41, 0x5453'4849, 0x5441'0200}, "Unlock test 1 passed"},
      {{0xFF00'4456, 0x442D'4741, 0x4D45'0300}, "Unlock test 2 passed"},
      {{0xFF01'4D41, 0x5453'4849, 0x5441'0300}, "Unlock test failed"},
      {{0xFF00'0000, 0x442D'4741, 0x4D45'0300}, "Unlock test failed"},
  };
  for (const auto& test : cases)
  {
    const Support::LogCapture log(Common::Log::LogType::DVD);
    // The command itself succeeds even with a wrong sequence; the outcome shows just in the log.
    EXPECT_TRUE(Command(test.words[0], test.words[1], test.words[2]));
    EXPECT_EQ(log.Count("Unlock test"), 1u) << test.result;
    EXPECT_TRUE(log.Contains(test.result)) << test.result;
  }
}

TEST_F(Drive, AReadWithAnUnreadableBlockInItsMiddleFails)
{
  InsertScratchedDisc();
  const Support::AlertCapture alerts;
  // Three blocks of 0x8000 bytes, of which the second starts at SCRATCH.
  EXPECT_FALSE(Command(0xA800'0000, (ScratchedImage::SCRATCH - 0x8000) / 4, 0x1'8000));
  EXPECT_TRUE(alerts.Contains("could not be read (at 0x200000 - 0x208000)"));
  // The last byte of the first block arrived and the byte after it did not, so the data before the
  // failure is delivered.
  EXPECT_EQ(system.GetMemory().ReadU16(BUFFER + 0x7FFF), 0xDA00);
  EXPECT_EQ(TakeError(), 0x03'1100u);
  // A read of the same length elsewhere works again, so the failure does not stick.
  EXPECT_TRUE(Command(0xA800'0000, ScratchedImage::DATA / 4, 0x1'8000));
}

TEST_F(Drive, AStreamReadsEveryBlockOfEachTrackAndNoOther)
{
  constexpr u64 FIRST = ScratchedImage::DATA;
  constexpr u64 SECOND = FIRST + 0x1000;
  InsertScratchedDisc();
  StartStreaming(FIRST, 8 * 32);
  // Queued while the first track plays, so it follows when that one ends.
  ASSERT_TRUE(Command(0xE100'0000, SECOND / 4, 7 * 32));
  machine.RunTicks(ONE_SECOND / 10);

  // The reads are made on the drive's own thread, which has to be idle before the vector is
  // examined.
  system.GetDVDThread().WaitUntilIdle();
  // Drops further repeats of the second track. If fewer than five reads came, the added zero
  // ranges make the comparison fail.
  reads.resize(5);
  // The drive asks for up to six blocks of 32 bytes at a time and stops at the end of a track: 256
  // bytes are 192 and 64, 224 bytes are 192 and 32. With no third track queued the second starts
  // over.
  const std::vector<Range> expected = {
      {FIRST, 192}, {FIRST + 192, 64}, {SECOND, 192}, {SECOND + 192, 32}, {SECOND, 192}};
  EXPECT_EQ(reads, expected);
}

// Each byte of the scratched disc's data, 0xDA, decodes to -24 on the left and -12 on the right.
TEST_F(Drive, StreamedMusicKeepsItsChannels)
{
  const Support::ScratchFolder folder;
  Mixer& mixer = system.GetSoundStream()->GetMixer();
  mixer.StartLogDTKAudio(folder.Path("stream.wav"));
  // Full volume on both channels, so the samples reach the file unscaled.
  machine.WriteRegister<u32>(AUDIO_VOLUME, 0xFFFF);
  InsertScratchedDisc();
  StartStreaming(ScratchedImage::DATA, 0x1000);
  machine.RunTicks(ONE_SECOND / 20);
  // The log has to be closed before the file is read.
  mixer.StopLogDTKAudio();

  constexpr size_t HEADER_SIZE = 44;
  const std::string wave = folder.Read("stream.wav");
  ASSERT_GT(wave.size(), HEADER_SIZE);
  std::vector<std::array<s16, 2>> frames((wave.size() - HEADER_SIZE) / 4);
  wave.copy(reinterpret_cast<char*>(frames.data()), 4 * frames.size(), HEADER_SIZE);
  const auto count = [&frames](s16 left, s16 right) {
    return std::ranges::count(frames, std::array{left, right});
  };
  // The nibble A is -6 and D is -3; the header 0xDA shifts by 10, which leaves four times the
  // nibble. A twentieth of a second holds 1600 frames even at 32 kHz.
  EXPECT_GT(count(-24, -12), 1000);
  EXPECT_EQ(count(-12, -24), 0);
}

TEST_F(Drive, AStateAndTheDriveMayDisagreeAboutTheDisc)
{
  const std::vector<u8> empty = State::SaveToBuffer(system);
  InsertScratchedDisc();
  StartStreaming(ScratchedImage::DATA, 0x1'0000);
  const std::vector<u8> streaming = State::SaveToBuffer(system);

  // A state that is one byte short is refused, and the disc stays in the drive.
  EXPECT_FALSE(State::LoadFromBuffer(system, std::span(empty).first(empty.size() - 1)));
  EXPECT_TRUE(drive.IsDiscInside());
  EXPECT_TRUE(State::LoadFromBuffer(system, empty));
  EXPECT_FALSE(drive.IsDiscInside());

  const Support::AlertCapture alerts;
  // Loading succeeds although the state was streaming from a disc that is now absent. The stream
  // then goes on and its next read fails, which gives the second alert.
  EXPECT_TRUE(State::LoadFromBuffer(system, streaming));
  machine.RunTicks(ONE_SECOND / 50);
  EXPECT_TRUE(alerts.Contains("An inserted disc was expected but not found."));
  EXPECT_TRUE(alerts.Contains("The disc could not be read"));
}

TEST_F(Drive, StoppingTheMotorChangesToTheNextDiscOfTheList)
{
  const std::vector paths = {Support::GuestPath("disc_drive.iso"),
                             Support::GuestPath("disc_busy.iso")};
  drive.SetDisc(DiscIO::CreateDisc(paths[0]), paths);
  ASSERT_TRUE(drive.UpdateRunningGameMetadata());
  EXPECT_EQ(TakeCover(), COVER_INTERRUPT);
  EXPECT_EQ(ReadGameID(), "GDDE01");

  ASSERT_TRUE(Command(0xE300'0000));
  // The change takes its time: after 0.4 seconds the cover is still closed, and after 1.4 it is
  // open.
  machine.RunTicks(ONE_SECOND * 4 / 10);
  EXPECT_EQ(TakeCover(), 0u);
  machine.RunTicks(ONE_SECOND);
  EXPECT_EQ(TakeCover(), COVER_OPEN | COVER_INTERRUPT);
  EXPECT_EQ(ExpansionInterface::g_rtc_flags, 0x0303'0303u);

  const Support::AlertCapture alerts;
  // The next disc is already on its way, so this request is turned down and the second disc of the
  // list arrives.
  drive.SwapDisc(machine.GetGuard(), paths[0]);
  EXPECT_TRUE(alerts.Contains("already about to be inserted"));
  machine.RunTicks(ONE_SECOND * 2 / 10);
  EXPECT_EQ(TakeCover(), COVER_INTERRUPT);
  EXPECT_EQ(ReadGameID(), "GDBE01");

  drive.SwapDisc(machine.GetGuard(), "missing.iso");
  machine.RunTicks(ONE_SECOND * 11 / 10);
  EXPECT_TRUE(alerts.Contains("couldn't be found"));
  EXPECT_FALSE(drive.IsDiscInside());
  EXPECT_FALSE(drive.AutoChangeDisc(machine.GetGuard()));
}

TEST(FileMonitor, NamesAFileWhenTheReadingMovesToIt)
{
  const GuestRun::Environment environment;
  SetSettingValueText(ConfigLayerId::Volatile, {ConfigSystem::Logger, "Logs", "FileMon"}, "True");
  SetSettingValueText(ConfigLayerId::Volatile, {ConfigSystem::Logger, "Options", "Verbosity"}, "3");
  Common::Log::LogManager::Init();
  const Common::ScopeGuard end_logging(Common::Log::LogManager::Shutdown);

  const auto disc = DiscIO::CreateDisc(Support::GuestPath("disc_drive.iso"));
  const u64 file = disc->GetFileSystem({})->FindByPath("pattern.bin")->GetOffset();
  // Made after the log manager and so destroyed before the guard shuts that down.
  const Support::LogCapture log(Common::Log::LogType::FileMon);
  FileMonitor::DiscReadLogger logger;
  // Offset 0 belongs to no named file, and the last two lie in the same file, so one line is
  // logged.
  for (const u64 offset : {u64{0}, file + 32, file + 0x8000})
    logger.Log(*disc, {}, offset);
  EXPECT_EQ(log.Texts(), std::vector<std::string>{"    262 kB pattern.bin"});

  EXPECT_TRUE(FileMonitor::IsAudioFileName("music/title.BRSTM"));
  EXPECT_FALSE(FileMonitor::IsAudioFileName("music/title.brstm.bak"));
}
}  // namespace
