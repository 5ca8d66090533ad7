// SHA-1 and AES beside what `openssl speed` measures for the same block size.

#include <cstdio>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "Common/Crypto/AES.h"
#include "Common/Crypto/SHA1.h"

namespace
{
// Measures SHA-1 and AES on a 16 KiB buffer and sets the figures of the openssl program beside
// them. Hash and Cipher do their work inside the timed loop, whereas OpenSSL runs the program once
// beforehand and only replays its rate as a manual time.
constexpr size_t BUFFER_SIZE = 16384;
constexpr u8 KEY[AES::BLOCK_SIZE] = {1, 2, 3};

void ReportThroughput(benchmark::State& state)
{
  state.SetBytesProcessed(state.iterations() * BUFFER_SIZE);
}

void Hash(benchmark::State& state)
{
  const std::vector<u8> data(BUFFER_SIZE, 0x5A);
  for (auto _ : state)
    benchmark::DoNotOptimize(SHA1::Digest(data));
  ReportThroughput(state);
}

void Cipher(benchmark::State& state, std::unique_ptr<AES::Context> (*create)(const u8*))
{
  const auto context = create(KEY);
  std::vector<u8> data(BUFFER_SIZE, 0x5A);
  // Works in place, so each iteration takes the previous one's output as its input.
  for (auto _ : state)
    context->Crypt(KEY, data.data(), data.data(), data.size());
  ReportThroughput(state);
}

void OpenSSL(benchmark::State& state, const char* algorithm)
{
  const std::string command =
      fmt::format("openssl speed -mr -seconds 1 -bytes {} {} 2>/dev/null", BUFFER_SIZE, algorithm);
  const std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), pclose);
  double bytes_per_second = 0;
  // Takes the number after the third colon: "+F:22:sha1:1500000.0" gives 1500000. Lines of another
  // form leave the value alone, and without a pipe the loop is skipped, which leaves it at 0.
  for (char line[256]; output && std::fgets(line, sizeof(line), output.get());)
    std::sscanf(line, "+F:%*d:%*[^:]:%lf", &bytes_per_second);
  if (bytes_per_second == 0)
    return state.SkipWithError("openssl speed gave no figure");

  // At 1'638'400'000 bytes per second the buffer takes 10 microseconds, from which the throughput
  // comes out as the same rate again.
  for (auto _ : state)
    state.SetIterationTime(BUFFER_SIZE / bytes_per_second);
  ReportThroughput(state);
}

void OneManualRun(benchmark::internal::Benchmark* benchmark)
{
  // With a fixed count the library need not call the function repeatedly to find one, which would
  // run openssl each time.
  benchmark->UseManualTime()->Iterations(1);
}
}  // namespace

BENCHMARK(Hash)->Name("SHA-1/ours");
BENCHMARK_CAPTURE(OpenSSL, , "-evp sha1")->Name("SHA-1/ref:openssl")->Apply(OneManualRun);
BENCHMARK_CAPTURE(Cipher, , AES::CreateEncryptContext)->Name("AES-CBC encryption/ours");
BENCHMARK_CAPTURE(OpenSSL, , "-evp aes-128-cbc")
    ->Name("AES-CBC encryption/ref:openssl")
    ->Apply(OneManualRun);
BENCHMARK_CAPTURE(Cipher, , AES::CreateDecryptContext)->Name("AES-CBC decryption/ours");
BENCHMARK_CAPTURE(OpenSSL, , "-decrypt -evp aes-128-cbc")
    ->Name("AES-CBC decryption/ref:openssl")
    ->Apply(OneManualRun);
