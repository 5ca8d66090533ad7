/*
 * Keeps named saves on the memory card in slot A. card_mount loads both copies of the directory
 * and the block table and picks the newer of each; the other card functions rely on that and on
 * the game id it remembers. A save is found by its directory entry and followed from block to
 * block through the table. Creating or deleting one changes the older copies in memory, which are
 * then written to the card, while the former ones stay there as they were.
 */
#include "runtime/card.h"

#include "runtime/exi.h"
#include "runtime/string.h"

enum
{
  SLOT_A = 0,
  CARD_PRESENT = 1 << 12,

  COMMAND_READ = 0x52,
  COMMAND_READ_STATUS = 0x83,
  COMMAND_CLEAR_STATUS = 0x89,
  COMMAND_ERASE = 0xF1,
  COMMAND_PROGRAM = 0xF2,
  STATUS_BUSY = 0x80,

  READ_PAGE = 512,
  PROGRAM_PAGE = 128,

  FIRST_DIRECTORY = 1,
  FIRST_TABLE = 3,
  FIRST_SAVE_BLOCK = 5,
  END_OF_CHAIN = 0xFFFF,
  GAME_ID_LENGTH = 6,
};

// 64 bytes, as on the card. 127 of them leave room for the directory's last fields within one
// block.
typedef struct
{
  u8 game_id[GAME_ID_LENGTH];
  u8 unused_1[2];
  char name[32];
  u8 metadata[14];
  u16 first_block;
  u16 block_count;
  u8 unused_2[6];
} Entry;

typedef struct
{
  Entry entries[127];
  u8 filler[58];
  s16 update_counter;
  u32 checksums;
} Directory;

// The chain is indexed by block number, so its first entries lie over the other fields.
typedef union
{
  struct
  {
    u32 checksums;
    s16 update_counter;
    u16 free_blocks;
    u16 last_allocated;
  };
  // The named fields take up ten bytes, which are entries 0 to 4, and saves start at block 5. An
  // entry of 0 means a free block, END_OF_CHAIN the last one of a save.
  u16 next[CARD_BLOCK_SIZE / sizeof(u16)];
} Table;

static Directory directories[2] DMA_ALIGNED;
static Table tables[2] DMA_ALIGNED;
// The copies in force. A change is made to the other copy, which then takes over.
static int directory, table;
static const char* game;

static void begin_command(u8 command, u32 address)
{
  exi_select(SLOT_A, 0);
  // The address goes out in pieces: the bits from 9 up, then bits 7 and 8, then the low seven.
  // Programming at 0xA080 sends F2 00 50 01 00. An erase covers a whole block and stops after the
  // upper bits. The card stays selected for the data that follows.
  exi_write(SLOT_A, command << 16 | address >> 9, 3);
  if (command != COMMAND_ERASE)
    exi_write(SLOT_A, (address >> 7 & 3) << 8 | (address & 0x7F), 2);
}

static void transfer_by_dma(const void* buffer, u32 size, u32 direction)
{
  EXI_DMA_ADDRESS(SLOT_A) = physical_address(buffer);
  EXI_DMA_LENGTH(SLOT_A) = size;
  // Starts the transfer, so address and length have to be set by now.
  EXI_CONTROL(SLOT_A) = direction | EXI_DMA | EXI_START;
  WAIT_WHILE(!(EXI_STATUS(SLOT_A) & EXI_TRANSFER_DONE));
}

// Writing the status back acknowledges the transfers so far.
static void acknowledge_transfers(void)
{
  EXI_STATUS(SLOT_A) |= EXI_TRANSFER_DONE;
}

static void finish_command(void)
{
  // The card begins to erase or program once it is deselected. Only then does polling its status
  // tell when the work is done.
  exi_deselect(SLOT_A);
  exi_select(SLOT_A, 0);
  exi_write(SLOT_A, COMMAND_READ_STATUS, 1);
  WAIT_WHILE(exi_read(SLOT_A, 1) & STATUS_BUSY);
  exi_deselect(SLOT_A);

  exi_select(SLOT_A, 0);
  exi_write(SLOT_A, COMMAND_CLEAR_STATUS, 1);
  exi_deselect(SLOT_A);
}

static void read_block(u32 block, void* buffer)
{
  // Drops whole cache lines, so the buffer has to be aligned to them, or its neighbours' unsaved
  // data would be lost too.
  invalidate_data_cache(buffer, CARD_BLOCK_SIZE);
  for (u32 offset = 0; offset < CARD_BLOCK_SIZE; offset += READ_PAGE)
  {
    begin_command(COMMAND_READ, block * CARD_BLOCK_SIZE + offset);
    // Four filler bytes, which the card takes before it delivers data.
    exi_write(SLOT_A, 0, 4);
    // A done flag left over from the command bytes would end the wait for the DMA at once.
    acknowledge_transfers();
    transfer_by_dma((u8*)buffer + offset, READ_PAGE, EXI_READ);
    exi_deselect(SLOT_A);
  }
}

static void write_block(u32 block, const void* buffer)
{
  flush_data_cache(buffer, CARD_BLOCK_SIZE);
  // Flash can be programmed only after an erase, and that works on whole blocks, so even a small
  // change rewrites the block.
  begin_command(COMMAND_ERASE, block * CARD_BLOCK_SIZE);
  finish_command();
  for (u32 offset = 0; offset < CARD_BLOCK_SIZE; offset += PROGRAM_PAGE)
  {
    begin_command(COMMAND_PROGRAM, block * CARD_BLOCK_SIZE + offset);
    acknowledge_transfers();
    transfer_by_dma((const u8*)buffer + offset, PROGRAM_PAGE, EXI_WRITE);
    finish_command();
  }
}

// Over all of a block but the checksums themselves.
static u32 checksums_of(const void* data)
{
  // The blocks are declared as other types, and may_alias permits reading them as 16-bit words.
  typedef u16 __attribute__((may_alias)) Word;
  u16 sum = 0, inverse = 0;
  for (u32 i = 0; i < (CARD_BLOCK_SIZE - sizeof(u32)) / sizeof(Word); ++i)
  {
    sum += ((const Word*)data)[i];
    inverse += ~((const Word*)data)[i];
  }
  // The sum fills the upper half and the sum of the inverted words the lower. Either is stored as
  // 0 when it comes to 0xFFFF.
  return (u32)(sum == 0xFFFF ? 0 : sum) << 16 | (inverse == 0xFFFF ? 0 : inverse);
}

// Copies the directory and table in force over the older ones, makes those current and raises
// their counters. Entry pointers from before still point into the old directory, so callers have
// to look their entry up again.
static void begin_update(void)
{
  directories[!directory] = directories[directory];
  tables[!table] = tables[table];
  ++directories[directory ^= 1].update_counter;
  ++tables[table ^= 1].update_counter;
}

static void write_directory(void)
{
  directories[directory].checksums = checksums_of(&directories[directory]);
  write_block(FIRST_DIRECTORY + directory, &directories[directory]);
}

static void write_table(void)
{
  // The table's checksums stand at its front, so the sum starts just behind them. In the directory
  // they come last, and the sum starts at the beginning.
  tables[table].checksums = checksums_of(&tables[table].update_counter);
  write_block(FIRST_TABLE + table, &tables[table]);
}

bool card_mount(const char* game_id)
{
  if (!(EXI_STATUS(SLOT_A) & CARD_PRESENT))
    return false;

  game = game_id;
  for (int copy = 0; copy < 2; ++copy)
  {
    read_block(FIRST_DIRECTORY + copy, &directories[copy]);
    read_block(FIRST_TABLE + copy, &tables[copy]);
  }
  // The comparison yields the index itself: counters of 7 and 8 choose copy 1, and equal ones copy
  // 0. Directory and table are chosen separately and may differ.
  directory = directories[0].update_counter < directories[1].update_counter;
  table = tables[0].update_counter < tables[1].update_counter;
  return directories[directory].checksums == checksums_of(&directories[directory]) &&
         tables[table].checksums == checksums_of(&tables[table].update_counter);
}

// Without a name, an entry that is free.
static Entry* find_entry(const char* name)
{
  for (u32 i = 0; i < COUNT_OF(directories->entries); ++i)
  {
    Entry* const entry = &directories[directory].entries[i];
    // The terminator is compared too, so "run" doesn't match "runs". A first byte of 0xFF marks a
    // free entry, which is what card_delete leaves.
    if (name ? memcmp(entry->game_id, game, GAME_ID_LENGTH) == 0 &&
                   memcmp(entry->name, name, strlen(name) + 1) == 0
             : entry->game_id[0] == 0xFF)
    {
      return entry;
    }
  }
  return NULL;
}

// Takes the lowest free blocks and links them. `link` points to where the next block number
// belongs, at first to the result itself. If 5 and 7 are the first free blocks, a request for two
// returns 5, with next[5] = 7 and next[7] = END_OF_CHAIN. The loop has no other end, so the caller
// must have checked free_blocks.
static u16 allocate_chain(u32 blocks)
{
  Table* const current = &tables[table];
  u16 first;
  u16* link = &first;
  current->free_blocks -= blocks;
  for (u16 block = FIRST_SAVE_BLOCK; blocks != 0; ++block)
  {
    if (current->next[block] != 0)
      continue;
    *link = current->last_allocated = block;
    link = &current->next[block];
    --blocks;
  }
  *link = END_OF_CHAIN;
  return first;
}

static Entry* create_save(const char* name, u32 blocks)
{
  // All refusals come before begin_update, so a failed attempt leaves the copies in force alone.
  if (!find_entry(NULL) || blocks == 0 || blocks > tables[table].free_blocks)
    return NULL;

  begin_update();
  Entry* const entry = find_entry(NULL);
  memcpy(entry->game_id, game, GAME_ID_LENGTH);
  // The zeros supply the terminator that find_entry compares, so a name has to be shorter than the
  // field.
  memset(entry->name, 0, sizeof(entry->name));
  memcpy(entry->name, name, strlen(name));
  entry->first_block = allocate_chain(blocks);
  entry->block_count = blocks;
  // The table goes first: if the second write never happens, some blocks are taken without an
  // owner, but no entry points to free ones.
  write_table();
  write_directory();
  return entry;
}

bool card_read(const char* name, void* buffer, u32 blocks)
{
  const Entry* const entry = find_entry(name);
  // The count has to match exactly, since the buffer is taken to hold that many blocks.
  if (!entry || entry->block_count != blocks)
    return false;
  for (u32 i = 0, block = entry->first_block; i < blocks; ++i, block = tables[table].next[block])
    read_block(block, (u8*)buffer + i * CARD_BLOCK_SIZE);
  return true;
}

bool card_write(const char* name, const void* buffer, u32 blocks)
{
  // A save is created only if none is found. An existing one is overwritten in its own blocks, and
  // directory and table stay as they are.
  const Entry* const entry = find_entry(name) ?: create_save(name, blocks);
  if (!entry || entry->block_count != blocks)
    return false;
  for (u32 i = 0, block = entry->first_block; i < blocks; ++i, block = tables[table].next[block])
    write_block(block, (const u8*)buffer + i * CARD_BLOCK_SIZE);
  return true;
}

bool card_delete(const char* name)
{
  if (!find_entry(name))
    return false;

  begin_update();
  Entry* const entry = find_entry(name);
  for (u16 block = entry->first_block, next; block != END_OF_CHAIN; block = next)
  {
    // The link has to be read before it is cleared, or the rest of the chain would be lost.
    next = tables[table].next[block];
    tables[table].next[block] = 0;
    ++tables[table].free_blocks;
  }
  memset(entry, 0xFF, sizeof(*entry));
  // The reverse of create_save's order: the entry disappears before its blocks are given as free.
  write_directory();
  write_table();
  return true;
}
