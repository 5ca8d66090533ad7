// The request blocks that a Triforce game hands its media board, run through each of the board's
// three protocols. An input is a list of records: a byte that chooses the protocol, then the 32
// bytes of the block. Connecting and waiting on sockets would reach beyond this host or wait for
// ever, so those two codes become another.

#include <algorithm>
#include <array>
#include <cstring>

#include "Common/FileUtil.h"
#include "Common/UserPaths.h"
#include "Core/HW/Memmap.h"
#include "Core/HW/Triforce/MediaBoard/MediaBoard.h"
#include "Fuzz/Support/FuzzInput.h"
#include "Support/Machine.h"
#include "Support/ScratchFolder.h"

namespace
{
constexpr u32 BUFFER = 0x0010'0000;
constexpr size_t BLOCK_SIZE = 32;
constexpr size_t REQUEST = 0x20;
constexpr size_t NETWORK_REQUEST = 0x200;

// The board's missing boot image is reported at its start.
struct Cabinet : Fuzz::Quiet
{
  Cabinet()
  {
    // Commands pass as they are when the keys and the words that reload them are zero.
    Memory::MemoryManager& memory = machine.GetSystem().GetMemory();
    memory.Memset(0, 0, 12);
    machine.GetSystem().GetMediaBoard().SetCommandKeys(0, 0, 0);
  }

  const Support::ScratchUserFolder user_folder;
  Support::Machine machine{{.program = "triforce_kart.iso"}};
};

void Run(Core::System& system, u8 protocol, std::array<u8, BLOCK_SIZE> block)
{
  AMMediaboard& board = system.GetMediaBoard();
  const u16 code = u16(block[2] | block[3] << 8);
  if ((code & 0x0FFF) == 0x0404 || (code & 0x0FFF) == 0x040C)
    block[2] = 0x11;

  std::span<u8> media = board.LookupRange(0x1F90'0000);
  std::array<u32, 3> command{};
  u32 immediate = 0;
  switch (protocol % 3)
  {
  case 0:
    std::ranges::copy(block, media.begin() + REQUEST);
    command = {0xAB, 0, 0};
    board.ExecuteCommand(command, immediate, BUFFER, 0);
    break;
  case 1:
    std::ranges::copy(block, media.begin() + REQUEST);
    system.GetMemory().Memset(BUFFER, 1, 1);
    command = {0xAA, 0x8400'0040 >> 2, BLOCK_SIZE};
    board.ExecuteCommand(command, immediate, BUFFER, BLOCK_SIZE);
    break;
  default:
    std::ranges::copy(block, media.begin() + NETWORK_REQUEST);
    command = {0xA8, 0x8800'0000 >> 2, BLOCK_SIZE};
    board.ExecuteCommand(command, immediate, BUFFER, BLOCK_SIZE);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size)
{
  static Cabinet cabinet;
  for (std::span<const u8> rest(data, size); rest.size() > BLOCK_SIZE;
       rest = rest.subspan(1 + BLOCK_SIZE))
  {
    std::array<u8, BLOCK_SIZE> block;
    std::copy_n(rest.begin() + 1, BLOCK_SIZE, block.begin());
    Run(cabinet.machine.GetSystem(), rest[0], block);
  }
  return 0;
}
