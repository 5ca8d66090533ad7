/*
 * Plays recorded logs and checks what is drawn, how they are split into parts and which damaged
 * ones are refused. LogBuilder lays out a log in memory, and Save writes it to a scratch folder.
 * From there a Gpu or a Machine runs it as its program, or FifoDataFile loads it directly. Each
 * frame made by MakeFrame draws one point with its own x, so the list of drawn x values tells
 * which frames ran and in which order.
 */
#include <cstring>
#include <random>

#include "Common/Config/Config.h"
#include "Core/Config/BootSettings.h"
#include "Core/Config/PlaybackSettings.h"
#include "Core/FifoPlayer/FifoDataFile.h"
#include "Core/FifoPlayer/FifoPlaybackAnalyzer.h"
#include "Core/HW/Memmap.h"
#include "Gpu.h"
#include "Support/AlertCapture.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"
#include "VideoCommon/Registers/BPMemory.h"
#include "VideoCommon/Textures/TextureMemory.h"

namespace
{
constexpr u32 ARRAY = Gpu::DATA_ADDRESS;
// A multiple of 32, because register 0x4B holds the address divided by 32.
constexpr u32 XFB = 0x0080'0000;

// Offsets in the file, and in a frame's record.
enum : size_t
{
  MAGIC = 0x00,
  VERSION = 0x04,
  LOADER_VERSION = 0x08,
  BP_BLOCK = 0x0C,
  CP_BLOCK = 0x18,
  XF_MEMORY = 0x24,
  FRAME_TABLE = 0x3C,
  TEXTURE_MEMORY = 0x4C,
  MEM1_SIZE = 0x58,
  MEM2_SIZE = 0x5C,
  GAME_ID = 0x60,
  HEADER_SIZE = 0x80,

  FRAME_DATA = 0x00,
  FRAME_FIFO = 0x0C,
  FRAME_UPDATES = 0x14,
  FRAME_SIZE = 0x40,

  // A range starts with its offset in the file, and its element count follows 8 bytes later. Set
  // fills only the lower half of the offset; the upper half stays zero.
  COUNT = 8,
};

// Its frames draw points whose positions are elements of an array of floats.
class LogBuilder
{
public:
  // The header and the frame records have fixed places at the front, so they can be filled in
  // while the data they refer to is appended behind them.
  explicit LogBuilder(const std::vector<FifoLogFrame>& frames, u32 fifo = Gpu::FIFO_ADDRESS)
      : m_bytes(HEADER_SIZE + frames.size() * FRAME_SIZE), m_fifo(fifo)
  {
    Set(MAGIC, 0x5C3A7E19).Set(VERSION, 6).Set(LOADER_VERSION, 6);
    Set(MEM1_SIZE, 0x1800000).Set(MEM2_SIZE, 0x4000000);
    Set(FRAME_TABLE, HEADER_SIZE).Set(FRAME_TABLE + COUNT, u32(frames.size()));
    std::memcpy(&m_bytes[GAME_ID], "GQZE4K", 6);

    for (size_t i = 0; i < frames.size(); ++i)
      AddFrame(HEADER_SIZE + i * FRAME_SIZE, frames[i]);

    std::vector<u32> bp(256), cp(256);
    bp[0x4A] = 479 << 10 | 639;
    bp[0x4B] = XFB / 32;
    bp[0x4D] = 40;
    bp[0x4E] = 256;
    bp[0x51] = 0x123456;
    bp[0xFE] = 0xFFFFFF;
    // The position is an 8-bit index into the array, where PlainFormat has it in the stream
    // itself. It consists of two floats, which is why the stride is 8.
    cp[0x50] = 2 << 9;
    cp[0x70] = 4 << 1;
    cp[0xA0] = ARRAY;
    cp[0xB0] = 8;
    Add(BP_BLOCK, bp).Add(CP_BLOCK, cp).Add(XF_MEMORY, std::vector<u32>(12));
    // The texture memory must stay the last block: EarlyVersionsLackFields cuts the file here, and
    // DamagedOnesAreRefused moves the block one byte too far.
    m_size_before_textures = m_bytes.size();
    Add(TEXTURE_MEMORY, std::vector<u8>(TMEM_SIZE, 0x5A));
  }

  LogBuilder& Set(size_t offset, u32 value)
  {
    std::memcpy(&m_bytes[offset], &value, sizeof(value));
    return *this;
  }

  std::vector<u8>& Bytes() { return m_bytes; }
  size_t SizeBeforeTextures() const { return m_size_before_textures; }

private:
  template <typename T>
  LogBuilder& Add(size_t range, const std::vector<T>& elements, size_t per_record = 1)
  {
    // The current size is the offset of the new elements, so it has to be noted before they are
    // appended.
    Set(range, u32(m_bytes.size())).Set(range + COUNT, u32(elements.size() / per_record));
    for (const std::byte byte : std::as_bytes(std::span(elements)))
      m_bytes.push_back(u8(byte));
    return *this;
  }

  void AddFrame(size_t record, const FifoLogFrame& frame)
  {
    Add(record + FRAME_DATA, frame.fifo_data);
    Set(record + FRAME_FIFO, m_fifo).Set(record + FRAME_FIFO + 4, m_fifo + 0xFFE0);

    const size_t table = m_bytes.size();
    // The whole table is appended as zeros first, six words for each update, so that its entries
    // lie together. The loop then fills the entry at table + i * 24 and appends its data behind
    // the table.
    Add(record + FRAME_UPDATES, std::vector<u32>(frame.memory_updates.size() * 6), 6);
    for (size_t i = 0; i < frame.memory_updates.size(); ++i)
    {
      const FifoMemoryUpdate& update = frame.memory_updates[i];
      const size_t entry = table + i * 24;
      Set(entry, update.fifo_position).Set(entry + 4, update.address).Add(entry + 8, update.data);
    }
  }

  std::vector<u8> m_bytes;
  u32 m_fifo;
  size_t m_size_before_textures = 0;
};

// Draws element `index` of the array, which an update sets just before.
FifoLogFrame MakeFrame(u8 index, float x)
{
  GpuCommands commands = GpuCommands().BP(0x40, index);
  // The update falls due at byte 5, right behind the first BP load and before the draw that reads
  // the element.
  const FifoMemoryUpdate update = {commands.Size(), ARRAY + index * 8u,
                                   GpuCommands().Floats({x, 0}).Get()};
  commands.Begin(GpuCommands::POINTS, 1).U8(index).U8(0).BP(0x51, 0).BP(0x52, 1 << 14);
  return {commands.Get(), 0, 0, {update}};
}

std::vector<float> DrawnXs(Gpu& gpu)
{
  std::vector<float> xs;
  for (const RecordedDraw& draw : gpu.TakeDraws())
    xs.push_back(draw.words.at(0));
  return xs;
}

class FifoLogs : public testing::Test
{
protected:
  // The log is taken by value, so the caller can go on changing its own. Each call writes to the
  // same file name.
  std::string Save(LogBuilder log) const { return m_folder.Write("log.gxl", log.Bytes()); }

  Support::ScratchFolder m_folder;
};

TEST_F(FifoLogs, PlayAFrameAFieldAndLoopInEveryThreadingMode)
{
  const std::string path = Save(LogBuilder({MakeFrame(0, 10), MakeFrame(1, 11), MakeFrame(2, 12)}));
  for (const Threading threading : ALL_THREADINGS)
  {
    SCOPED_TRACE(threading);
    Gpu gpu(threading, path);
    // Waits for the GPU and drops whatever was drawn so far. The registers must still hold the
    // log's own values here, since each frame sets 0x51 to 0.
    gpu.TakeDraws();
    EXPECT_EQ(bpmem.clear_depth, 0x123456u);
    EXPECT_EQ(texMem.back(), 0x5A);

    gpu.GetMachine().RunFields(7);
    std::vector<float> xs = DrawnXs(gpu);
    EXPECT_NEAR(xs.size(), 7, 1);
    // The number of frames may be off by one, so only the first five are compared. They are enough
    // to show the loop back to the first frame.
    xs.resize(5);
    EXPECT_EQ(xs, (std::vector<float>{10, 11, 12, 10, 11}));
  }
}

// The first clear copies a whole framebuffer to RAM, which must spare a FIFO lying low.
TEST_F(FifoLogs, PlayTheSameWhereverTheFifoLies)
{
  const std::vector frames = {MakeFrame(0, 10), MakeFrame(1, 11)};
  for (const Threading threading : ALL_THREADINGS)
    for (const u32 fifo : {Gpu::FIFO_ADDRESS, 0x0000'0000u, 0x0014'0000u})
    {
      SCOPED_TRACE(testing::Message() << threading << " FIFO at " << fifo);
      Gpu gpu(threading, Save(LogBuilder(frames, fifo)));
      gpu.TakeDraws();
      EXPECT_EQ(bpmem.copy_destination.hex, XFB / 32);
      EXPECT_EQ(bpmem.copy_size.hex, 479u << 10 | 639);
      EXPECT_EQ(bpmem.copy_stride.hex, 40u);
      EXPECT_EQ(bpmem.clear_depth, 0x123456u);

      SetVolatileSetting(Config::FifoPlayer::LoopReplay, false);
      EXPECT_EQ(gpu.GetMachine().RunToExit(), 0);
      EXPECT_EQ(DrawnXs(gpu), (std::vector<float>{10, 11}));
    }
}

TEST_F(FifoLogs, UpdatesComeInTurnOrAllFirstAndOnlyReachRAM)
{
  FifoLogFrame last = MakeFrame(0, 11);
  // The first of these updates has four bytes in RAM and four beyond it, the second none in RAM.
  // Both must be dropped whole, so the last word of RAM stays 0.
  last.memory_updates.push_back({0, Gpu::RAM_END - 4, std::vector<u8>(8, 0xFF)});
  last.memory_updates.push_back({0, 0x1000'0000, std::vector<u8>(8, 0xFF)});
  const std::string path = Save(LogBuilder({MakeFrame(0, 10), last}));

  for (const bool early : {false, true})
  {
    const Support::LogCapture log;
    Gpu gpu(Threading::SingleCore, path);
    SetVolatileSetting(Config::FifoPlayer::LoopReplay, false);
    SetVolatileSetting(Config::FifoPlayer::EarlyMemoryUpdates, early);
    EXPECT_EQ(gpu.GetMachine().RunToExit(), 0);
    // Both frames set element 0. In turn, each draws its own value; with the updates all done
    // first, the 11 has replaced the 10 before anything is drawn.
    EXPECT_EQ(DrawnXs(gpu), (std::vector<float>{early ? 11.0f : 10.0f, 11}));
    EXPECT_EQ(log.Count("which is not in RAM"), 2u);
    EXPECT_EQ(gpu.GetSystem().GetMemory().ReadU32(Gpu::RAM_END - 4), 0u);
  }
}

TEST_F(FifoLogs, FramesAreSplitIntoParts)
{
  const Gpu gpu;
  FifoLogFrame cut = MakeFrame(1, 0);
  // A lone BP opcode without its five-byte command. The parts of this frame must still end at 20,
  // like those of the whole one.
  cut.fifo_data.push_back(0x61);
  const auto file = FifoDataFile::Load(Save(LogBuilder({MakeFrame(0, 0), cut})), false);
  ASSERT_NE(file, nullptr);

  const Support::AlertCapture alerts;
  const std::vector<FifoFrameAnalysis> frames = FifoPlaybackAnalyzer::AnalyzeFrames(*file);
  EXPECT_EQ(alerts.Count(), 2u) << "both about the frame that ends inside a command";
  for (const FifoFrameAnalysis& frame : frames)
  {
    using Part = std::tuple<FramePartType, u32, u32>;
    std::vector<Part> parts;
    for (const FifoFramePart& part : frame.parts)
      parts.emplace_back(part.type, part.start, part.end);
    // The BP load takes 5 bytes. The draw takes 3 for its head and 1 for the index, and the no-op
    // behind it is counted with it, which makes 10. The two BP loads up to the copy end at 20.
    EXPECT_EQ(parts, (std::vector<Part>{{FramePartType::Commands, 0, 5},
                                        {FramePartType::PrimitiveData, 5, 10},
                                        {FramePartType::EFBCopy, 10, 20}}));
  }
}

TEST_F(FifoLogs, EarlyVersionsLackFields)
{
  const Gpu gpu;
  LogBuilder log({MakeFrame(0, 0)});
  EXPECT_EQ(FifoDataFile::Load(Save(log), false)->GetGameID(), "GQZE4K");
  EXPECT_EQ(FifoDataFile::Load(Save(log.Set(VERSION, 5)), false)->GetGameID(), "00000000");

  // With true, the setting takes on the RAM size of the file. With false, a size that does not fit
  // is an error, as DamagedOnesAreRefused shows.
  ASSERT_NE(FifoDataFile::Load(Save(log.Set(MEM1_SIZE, 0x3000000)), true), nullptr);
  EXPECT_EQ(GetSetting(Config::Core::MEM1Size), 0x3000000u);

  log.Set(VERSION, 1).Bytes().resize(log.SizeBeforeTextures());
  const auto file = FifoDataFile::Load(Save(log), false);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->IsLegacyVersion());
  EXPECT_EQ(file->GetTextureMemory(), std::vector<u8>(TMEM_SIZE));
}

TEST_F(FifoLogs, DamagedOnesAreRefused)
{
  const Gpu gpu;
  const LogBuilder sound({MakeFrame(0, 0)});
  constexpr char UNREADABLE[] = "Failed to read GXL file.";
  // The data of the only frame is 20 bytes long and comes right behind its record, so the table of
  // updates starts here.
  constexpr size_t FIRST_UPDATE = HEADER_SIZE + FRAME_SIZE + 20;
  const struct
  {
    size_t offset;
    u32 value;
    const char* message;
  } cases[] = {
      {MAGIC, 1, "magic number is incorrect: got 00000001, expected 5c3a7e19"},
      {LOADER_VERSION, 7, "minimum loader version (7) exceeds"},
      {MEM1_SIZE, 0x2000000, "GXL: MEM1 02000000 (32 MiB)"},
      {MEM1_SIZE, 0, UNREADABLE},
      {MEM1_SIZE, 0x0800'0001, UNREADABLE},
      {MEM2_SIZE, 0x1000'0001, UNREADABLE},
      {BP_BLOCK + 4, 0xFFFF'FFFF, UNREADABLE},
      {TEXTURE_MEMORY, u32(sound.SizeBeforeTextures() + 1), UNREADABLE},
      {FRAME_TABLE + COUNT, 0xFFFF'FFFF, UNREADABLE},
      {HEADER_SIZE + FRAME_DATA + COUNT, 0xFFFF'FFFF, UNREADABLE},
      {HEADER_SIZE + FRAME_UPDATES + COUNT, 0xFFFF'FFFF, UNREADABLE},
      {FIRST_UPDATE + 8 + COUNT, 0xFFFF'FFFF, UNREADABLE},
  };
  Support::AlertCapture alerts;
  for (const auto& [offset, value, message] : cases)
  {
    alerts.Clear();
    EXPECT_EQ(FifoDataFile::Load(Save(LogBuilder(sound).Set(offset, value)), false), nullptr);
    EXPECT_EQ(alerts.Count(message), 1u) << offset;
  }

  EXPECT_EQ(FifoDataFile::Load(m_folder.Write("empty.gxl", ""), false), nullptr);
  EXPECT_TRUE(alerts.Contains("GXL file size is 0"));
}

TEST_F(FifoLogs, RandomDamageIsRefusedOrPlaysToTheEnd)
{
  const Support::AlertCapture alerts;
  const LogBuilder sound({MakeFrame(0, 10), MakeFrame(1, 11)});
  std::mt19937 random(5);
  int played = 0;
  for (int round = 0; round < 40; ++round)
  {
    // Half of the damage goes to the frames, which are the first thing behind the header.
    LogBuilder log = sound;
    // Odd turns hit the first 240 bytes behind the header: two records of 64, then 52 bytes for
    // each frame (20 of commands, 24 of table, 8 of data), and 8 of the BP block.
    for (int i = 0; i < 6; ++i)
      log.Bytes()[HEADER_SIZE + random() % (i % 2 ? 240 : log.SizeBeforeTextures() - HEADER_SIZE)] =
          u8(random());

    std::optional<Support::Machine> machine;
    // Only the start is inside the try, so an exception while the log plays is not mistaken for a
    // refusal.
    try
    {
      machine.emplace(Support::Machine::Options{.program = Save(log),
                                                .settings = {"Main.FifoPlayer.LoopReplay=False"}});
    }
    catch (const std::runtime_error&)
    {
      continue;
    }
    EXPECT_EQ(machine->RunToExit(), 0);
    ++played;
  }
  EXPECT_GT(played, 5);
  // Each refused log must raise this alert once, and a log that plays must not raise it.
  EXPECT_EQ(alerts.Count("Failed to read GXL file."), 40u - played);
}
}  // namespace
