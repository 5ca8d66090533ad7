// Decodes a texture of each format. The reference copies as many bytes as a decoder writes.

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "VideoCommon/Textures/Decoding/TextureDecoder.h"

namespace
{
constexpr u32 EDGE = 512;
// The source is made as large as the decoded image, though most formats read less of it.
constexpr size_t IMAGE_SIZE = EDGE * EDGE * DECODED_TEXEL_SIZE;

std::vector<u8> Noise()
{
  // The fixed seed gives every format and every run the same bytes, so that their times can be
  // compared.
  std::mt19937 random(1);
  std::vector<u8> bytes(IMAGE_SIZE);
  std::ranges::generate(bytes, [&] { return u8(random()); });
  return bytes;
}

void Measure(benchmark::State& state, auto fill)
{
  const std::vector<u8> source = Noise();
  std::vector<u8> image(IMAGE_SIZE);
  for (auto _ : state)
  {
    fill(image, source);
    // These two lines make the compiler assume that the image is read, or it could drop the writes
    // being timed.
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * IMAGE_SIZE);
}

void Copy(benchmark::State& state)
{
  Measure(state, [](std::span<u8> image, std::span<const u8> source) {
    std::memcpy(image.data(), source.data(), IMAGE_SIZE);
  });
}

void Decode(benchmark::State& state, TextureFormat format)
{
  Measure(state, [format](std::span<u8> image, std::span<const u8> source) {
    // The noise also serves as the palette, which only the C4, C8 and C14X2 formats look into. The
    // largest palette, 16,384 entries of two bytes, fits well within it.
    DecodeTexture(image, source, EDGE, EDGE, format, source, TLUTFormat::RGB5A3);
  });
}

// The initializer runs before main, which registers a benchmark for each format in a loop. Nothing
// reads the constant itself.
[[maybe_unused]] const bool REGISTERED = [] {
  using enum TextureFormat;
  benchmark::RegisterBenchmark("decode 512x512 texture/ref:memcpy", Copy);
  for (const TextureFormat format : {I4, I8, IA4, IA8, RGB565, RGB5A3, RGBA8, C4, C8, C14X2, CMPR})
  {
    benchmark::RegisterBenchmark(fmt::format("decode 512x512 texture/{:n}", format).c_str(), Decode,
                                 format);
  }
  benchmark::RegisterBenchmark("decode 512x512 texture/XFB", Decode, XFB);
  return true;
}();
}  // namespace
