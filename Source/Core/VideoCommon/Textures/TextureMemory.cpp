/*
 * Gives the TMEM image its storage, which starts out zeroed.
 */
#include "VideoCommon/Textures/TextureMemory.h"

alignas(16) std::array<u8, TMEM_SIZE> texMem;
