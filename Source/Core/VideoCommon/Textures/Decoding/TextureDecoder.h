// Turns the guest's tiled, big-endian textures into rows of texels of four bytes: red, green, blue
// and alpha. The decoders keep no state, and their destination needs no alignment.

#pragma once

#include <span>

#include "Common/CommonTypes.h"
#include "VideoCommon/Textures/TextureFormat.h"

constexpr u32 DECODED_TEXEL_SIZE = 4;

// The size is padded to whole blocks. The caller sees to it that the source holds every block, the
// palette all its entries and the destination width by height texels.
void DecodeTexture(std::span<u8> dst, std::span<const u8> src, u32 width, u32 height,
                   TextureFormat format, std::span<const u8> palette = {},
                   TLUTFormat palette_format = {});

// The last texel of an odd width reads its whole YUYV pair.
void DecodeXFB(std::span<u8> dst, std::span<const u8> src, u32 width, u32 height, u32 stride);

// In TMEM an RGBA8 texture has alpha and red in one bank, green and blue in the other. Bytes that a
// bank lacks read as zero.
void DecodeRGBA8FromTmem(std::span<u8> dst, std::span<const u8> ar_bank,
                         std::span<const u8> gb_bank, u32 width, u32 height);

// These write the texel in column s and row t. `last_column` is the image's width minus one, except
// for XFB, where it is the length of a row. Bytes beyond the end of a span read as zero.
void DecodeTexel(u8* dst, std::span<const u8> src, u32 s, u32 t, u32 last_column,
                 TextureFormat format, std::span<const u8> palette, TLUTFormat palette_format);
void DecodeTexelRGBA8FromTmem(u8* dst, std::span<const u8> ar_bank, std::span<const u8> gb_bank,
                              u32 s, u32 t, u32 last_column);

// Makes DecodeTexture stamp the name of the format into each image.
void SetTexFmtOverlayOptions(bool enable, bool center);
