/*
 * Decodes the streams of WIA and RVZ files, either by plain copying or through bzip2, LZMA or
 * Zstandard; purged streams go to a class of their own. The library-backed decoders share one loop
 * body, which starts the library on the first call, runs a single step and turns the remaining
 * counts into progress. The caller keeps both buffers and the `consumed` position between calls,
 * while the decoder keeps the state of the stream.
 */
#include "DiscIO/WIA/Decompressor.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include "DiscIO/WIA/PurgeDecompressor.h"

namespace DiscIO
{
namespace
{
class NoneDecompressor final : public Decompressor
{
public:
  bool Decompress(const DecompressionBuffer& in, DecompressionBuffer& out,
                  size_t& consumed) override
  {
    const size_t count = std::min(in.bytes_written - consumed, out.Room().size());
    std::ranges::copy(in.data.subspan(consumed, count), out.Room().begin());
    consumed += count;
    out.bytes_written += count;
    // The end is measured against the full size of the input, not against what has arrived so far,
    // so a partly filled buffer does not end the stream.
    m_done = consumed == in.data.size();
    return true;
  }
};

// What the three libraries share: one step that reports how much of each buffer is left.
class LibraryDecompressor : public Decompressor
{
public:
  LibraryDecompressor() = default;
  // The library streams own memory that the destructors release, so a copy would release it twice.
  LibraryDecompressor(const LibraryDecompressor&) = delete;
  LibraryDecompressor& operator=(const LibraryDecompressor&) = delete;

  bool Decompress(const DecompressionBuffer& in, DecompressionBuffer& out, size_t& consumed) final
  {
    // Starting waits for the first call because a virtual call from this class's constructor would
    // not reach the derived `Start`.
    if (!m_started)
    {
      m_started = true;
      m_usable = Start();
    }
    // A finished stream is not run again: Zstandard would take further input as a new frame, and
    // bzip2 would report an error. A failed start keeps returning false.
    if (m_done || !m_usable)
      return m_usable;
    const Step step = Run(in.Written().subspan(consumed), out.Room());
    // The step saw only the written part of the input but all of the free room in the output, so
    // the two counts are subtracted from different totals.
    consumed = in.bytes_written - step.input_left;
    out.bytes_written = out.data.size() - step.room_left;
    m_done = step.finished;
    return step.sound || step.finished;
  }

protected:
  struct Step
  {
    size_t input_left;
    size_t room_left;
    bool sound;
    bool finished;
  };

  // Runs before the first step. False if the stream cannot be decoded at all.
  virtual bool Start() = 0;
  virtual Step Run(std::span<u8> input, std::span<u8> room) = 0;

  bool m_started = false;
  bool m_usable = false;
};

class Bzip2Decompressor final : public LibraryDecompressor
{
public:
  ~Bzip2Decompressor() override
  {
    // There is only something to release if initialisation succeeded.
    if (m_usable)
      BZ2_bzDecompressEnd(&m_stream);
  }

private:
  bool Start() override { return BZ2_bzDecompressInit(&m_stream, 0, 0) == BZ_OK; }

  // No buffer of a valid image comes near the 32-bit limit of these counts.
  Step Run(std::span<u8> input, std::span<u8> room) override
  {
    m_stream.next_in = reinterpret_cast<char*>(input.data());
    m_stream.avail_in = u32(input.size());
    m_stream.next_out = reinterpret_cast<char*>(room.data());
    m_stream.avail_out = u32(room.size());
    const int result = BZ2_bzDecompress(&m_stream);
    return {m_stream.avail_in, m_stream.avail_out, result == BZ_OK, result == BZ_STREAM_END};
  }

  bz_stream m_stream{};
};

std::optional<lzma_options_lzma> ParseLZMAOptions(std::span<const u8> parameters)
{
  // The first byte packs three values as (pb * 5 + lp) * 9 + lc, so 225 and above is impossible.
  // For example, 93 gives lc 3, lp 0 and pb 2.
  if (parameters.size() != 5 || parameters[0] >= 9 * 5 * 5)
    return std::nullopt;
  lzma_options_lzma options{};
  options.lc = parameters[0] % 9;
  options.lp = parameters[0] / 9 % 5;
  options.pb = parameters[0] / (9 * 5);
  std::memcpy(&options.dict_size, &parameters[1], sizeof(u32));
  return options;
}

std::optional<lzma_options_lzma> ParseLZMA2Options(std::span<const u8> parameters)
{
  constexpr u8 LARGEST = 40;
  if (parameters.size() != 1 || parameters[0] > LARGEST)
    return std::nullopt;
  const u32 code = parameters[0];
  lzma_options_lzma options{};
  // Sizes alternate between 2 and 3 times a power of two: code 24 gives 2 << 23, or 16 MiB, and
  // code 25 gives 3 << 23, or 24 MiB. Code 40 would need 4 GiB, which does not fit in 32 bits, so
  // it is one byte less.
  options.dict_size = code == LARGEST ? 0xFFFF'FFFF : (2 | (code & 1)) << (code / 2 + 11);
  return options;
}

class LZMADecompressor final : public LibraryDecompressor
{
public:
  LZMADecompressor(const CompressionMethod& method, u64 max_output)
      : m_filter(method.type == WIARVZCompressionType::LZMA2 ? LZMA_FILTER_LZMA2
                                                             : LZMA_FILTER_LZMA1),
        m_options((m_filter == LZMA_FILTER_LZMA2 ? ParseLZMA2Options
                                                 : ParseLZMAOptions)(method.parameters))
  {
    // No match reaches back beyond the start of the stream, so a larger dictionary is only waste,
    // and one of 4 GiB, which the header may ask for, would be allocated whole.
    if (m_options)
      m_options->dict_size = u32(std::min<u64>(m_options->dict_size, max_output));
  }
  // `lzma_end` accepts a stream that has only been through LZMA_STREAM_INIT, so this needs no
  // check that `Start` ran or succeeded.
  ~LZMADecompressor() override { lzma_end(&m_stream); }

private:
  bool Start() override
  {
    // Parameters that could not be parsed surface here, as a failure of the first Decompress call.
    if (!m_options)
      return false;
    const lzma_filter filters[] = {{m_filter, &*m_options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return lzma_raw_decoder(&m_stream, filters) == LZMA_OK;
  }

  Step Run(std::span<u8> input, std::span<u8> room) override
  {
    m_stream.next_in = input.data();
    m_stream.avail_in = input.size();
    m_stream.next_out = room.data();
    m_stream.avail_out = room.size();
    const lzma_ret result = lzma_code(&m_stream, LZMA_RUN);
    return {m_stream.avail_in, m_stream.avail_out, result == LZMA_OK, result == LZMA_STREAM_END};
  }

  // Must stay declared before `m_options`, whose initialiser reads it to choose the parser.
  const lzma_vli m_filter;
  std::optional<lzma_options_lzma> m_options;
  lzma_stream m_stream = LZMA_STREAM_INIT;
};

class ZstdDecompressor final : public LibraryDecompressor
{
public:
  ~ZstdDecompressor() override { ZSTD_freeDStream(m_stream); }

private:
  bool Start() override { return m_stream != nullptr; }

  Step Run(std::span<u8> input, std::span<u8> room) override
  {
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    ZSTD_outBuffer out{room.data(), room.size(), 0};
    // The result is 0 once a frame is fully decoded and flushed, an error code on failure, and
    // otherwise a hint for the next input size, which is not needed here.
    const size_t hint = ZSTD_decompressStream(m_stream, &out, &in);
    return {in.size - in.pos, out.size - out.pos, !ZSTD_isError(hint), hint == 0};
  }

  ZSTD_DStream* m_stream = ZSTD_createDStream();
};
}  // namespace

std::unique_ptr<Decompressor> CreateDecompressor(const CompressionMethod& method, u64 data_size,
                                                 u64 max_prefix)
{
  switch (method.type)
  {
  case WIARVZCompressionType::NONE:
    return std::make_unique<NoneDecompressor>();
  case WIARVZCompressionType::PURGE:
    return std::make_unique<PurgeDecompressor>(data_size);
  case WIARVZCompressionType::BZIP2:
    return std::make_unique<Bzip2Decompressor>();
  case WIARVZCompressionType::LZMA:
  case WIARVZCompressionType::LZMA2:
    // The prefix of hash exceptions is part of the decoded stream, so it counts towards the
    // largest useful dictionary.
    return std::make_unique<LZMADecompressor>(method, data_size + max_prefix);
  case WIARVZCompressionType::ZSTD:
    return std::make_unique<ZstdDecompressor>();
  }
  return nullptr;
}
}  // namespace DiscIO
