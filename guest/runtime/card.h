// Saves on the memory card in slot A.

#pragma once

#include "runtime/hardware.h"

#define CARD_BLOCK_SIZE 8192

// The saves are those of the game with this six-character ID. False without a formatted card.
bool card_mount(const char* game_id);

// Buffers are DMA_ALIGNED. Reading fails unless the save exists and has that many blocks.
bool card_read(const char* name, void* buffer, u32 blocks);
// Creates the save if need be. Fails if the card is full, or the save has another size.
bool card_write(const char* name, const void* buffer, u32 blocks);
bool card_delete(const char* name);
