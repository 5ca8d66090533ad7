/*
 * Tests SHA-1 and AES contexts, the random generator and the scrambled console settings file. The
 * cipher tests switch off processor flags in the global cpu_info to reach the software paths, and
 * call Detect at the end so that later tests see the real processor again.
 */
#include <algorithm>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include "Common/Crypto/AES.h"
#include "Common/Crypto/ConsoleSettingsFile.h"
#include "Common/Crypto/Random.h"
#include "Common/Crypto/SHA1.h"
#include "Common/X64/HostCpuInfo.h"
#include "Support/AlertCapture.h"

TEST(SHA1, TheExtensionsAreUsedOnlyWhereTheProcessorHasThem)
{
  EXPECT_EQ(SHA1::CreateContext()->HwAccelerated(), cpu_info.bSHA1 && cpu_info.bSSSE3);
  cpu_info.bSSSE3 = false;
  EXPECT_FALSE(SHA1::CreateContext()->HwAccelerated());
  cpu_info.Detect();
}

TEST(AES, PartialBlocksAreRefusedAndNothingIsWritten)
{
  const u8 key[AES::BLOCK_SIZE]{}, input[32]{};
  // The second round takes the software path; on a processor without AES instructions both rounds
  // do.
  for (const bool hardware : {cpu_info.bAES, false})
  {
    cpu_info.bAES = hardware;
    for (const auto create : {AES::CreateEncryptContext, AES::CreateDecryptContext})
    {
      u8 iv_out[AES::BLOCK_SIZE]{}, output[32]{};
      // 17 is one whole block and one byte: the call must fail before even the whole block is
      // written.
      EXPECT_FALSE(create(key)->Crypt(input, iv_out, input, output, 17));
      EXPECT_THAT(iv_out, testing::Each(0));
      EXPECT_THAT(output, testing::Each(0));
    }
  }
  cpu_info.Detect();
}

TEST(Random, EveryCallAndEveryThreadGetsOtherBytes)
{
  std::set<u64> values;
  for (int i = 0; i < 4; ++i)
  {
    values.insert(Random::GenerateValue<u64>());
    // Joined at once, so the set is never touched by two threads together. Four rounds of two
    // values make the eight.
    std::thread([&] { values.insert(Random::GenerateValue<u64>()); }).join();
  }
  EXPECT_EQ(values.size(), 8u);
}

TEST(Random, ARequestThatCannotBeMetIsReported)
{
  const Support::AlertCapture alerts;
  u8 buffer[1025];
  Random::Generate(buffer, 0);
  // 1024 bytes are the most one call delivers; one more raises the alert.
  Random::Generate(buffer, 1024);
  EXPECT_EQ(alerts.Count(), 0u);
  Random::Generate(buffer, 1025);
  EXPECT_EQ(alerts.Count("ret == 0"), 1u);
}

TEST(ConsoleSettingsFile, ValuesAreFoundByTheirWholeKey)
{
  ConsoleSettingsFile file;
  file.AddSetting("SUBAREA", "EUR");
  // Only the last nine digits are kept, so 1,000,000,005 becomes 000000005.
  file.AddSetting("SERNO", ConsoleSettingsFile::GenerateSerialNumber(1'000'000'005));
  // The long value leaves no room for the setting that follows it.
  file.AddSetting("LONG", std::string(300, 'x'));
  file.AddSetting("DROPPED", "1");

  const std::string text = ConsoleSettingsFile::Decode(file.GetImage());
  EXPECT_EQ(ConsoleSettingsFile::GetValue(text, "SUBAREA"), "EUR");
  EXPECT_EQ(ConsoleSettingsFile::GetValue(text, "SERNO"), "000000005");
  // AREA is the tail of SUBAREA and must not match inside it.
  EXPECT_EQ(ConsoleSettingsFile::GetValue(text, "AREA"), "");
  EXPECT_EQ(ConsoleSettingsFile::GetValue(text, "DROPPED"), "");
  EXPECT_EQ(ConsoleSettingsFile::GetValue("A=1\nB=234", "B"), "23");
}

TEST(ConsoleSettingsFile, ALineThatWouldScrambleToAZeroIsMovedAlong)
{
  // The plain text of an empty image is the one whose scrambled form is all zeros.
  const std::string value = ConsoleSettingsFile::Decode({}).substr(2, 1);
  ConsoleSettingsFile file;
  // The value would sit at index 2, behind "K=", and scramble to zero there. A line feed put in
  // front moves it to index 3.
  file.AddSetting("K", value);

  const std::string text = ConsoleSettingsFile::Decode(file.GetImage());
  EXPECT_TRUE(text.starts_with("\nK="));
  EXPECT_EQ(ConsoleSettingsFile::GetValue(text, "K"), value);
  EXPECT_EQ(std::ranges::find(file.GetImage(), 0) - file.GetImage().begin(), 6);
}
