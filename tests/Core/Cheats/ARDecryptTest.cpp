/*
 * Checks the decryption of Action Replay codes against a fixture file that holds a key, DES blocks
 * and whole codes, both encrypted and plain. GetFixtures parses that file, and the Decryption
 * fixture installs its key for the length of one test. The tests climb from the checksum and the
 * single block to whole codes, then turn to damaged texts, a code without its verification line,
 * and loading with no key installed.
 */
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/FileUtil.h"
#include "Common/IniDocument.h"
#include "Common/Text/Parse.h"
#include "Core/Cheats/ARDecrypt.h"
#include "Core/Cheats/ActionReplay.h"
#include "Support/AlertCapture.h"
#include "Support/BuildPaths.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
using Support::AlertCapture;
using Support::LogCapture;
using namespace ActionReplay;

struct DesBlock
{
  // Two 32-bit halves, the form in which DecryptBlock takes a block.
  u32 plain[2];
  u32 cipher[2];
};

struct EncryptedCode
{
  std::string name;
  std::vector<std::string> texts;
  std::vector<AREntry> plain;
};

// What an independent script wrote with OpenSSL's DES and a key of our own.
struct Fixtures
{
  std::array<u8, 8> key{};
  std::vector<DesBlock> blocks;
  std::vector<EncryptedCode> codes;
};

u32 Hex(const std::string& text)
{
  u32 value = 0;
  EXPECT_TRUE(TryParseUInt32(text, &value, 16)) << text;
  return value;
}

// Parses the file on the first call and hands out the same constant result afterwards, so a faulty
// file is reported against whichever test asks first.
const Fixtures& GetFixtures()
{
  static const Fixtures fixtures = [] {
    Fixtures result;
    std::string text;
    EXPECT_TRUE(File::ReadFileToString(Support::BuildPath("fixtures/cheats/ar_codes.txt"), text));
    std::istringstream lines(text);
    // Each record starts with its kind. A "text" or "plain" record belongs to the latest "code",
    // so a "code" must come before them: back() on an empty list is undefined.
    for (std::string kind; lines >> kind;)
    {
      std::string a, b, c, d;
      if (kind == "key")
      {
        lines >> a;
        for (size_t i = 0; i < result.key.size(); ++i)
          result.key[i] = u8(Hex(a.substr(2 * i, 2)));
      }
      else if (kind == "des")
      {
        lines >> a >> b >> c >> d;
        result.blocks.push_back({{Hex(a), Hex(b)}, {Hex(c), Hex(d)}});
      }
      else if (kind == "code")
      {
        // Reads to the end of the line, because a name may contain spaces; std::ws first drops the
        // gap after the keyword.
        std::getline(lines >> std::ws, a);
        result.codes.push_back({a, {}, {}});
      }
      else if (kind == "text")
      {
        lines >> a;
        result.codes.back().texts.push_back(a);
      }
      else if (kind == "plain")
      {
        lines >> a >> b;
        result.codes.back().plain.push_back({Hex(a), Hex(b)});
      }
    }
    return result;
  }();
  return fixtures;
}

std::string WithoutDashes(std::string text)
{
  std::erase(text, '-');
  return text;
}

// The key schedule is state shared by the whole process. The destructor takes it out again, or
// DecryptionWithoutKey would find a key when run in the same process.
class Decryption : public testing::Test
{
protected:
  Decryption() { SetKeySchedule(MakeDecryptionSchedule(GetFixtures().key)); }
  ~Decryption() override { SetKeySchedule(std::nullopt); }
};

TEST(Checksum, IsTheCrcOfTheReflectedPolynomial)
{
  u16 crc = 0;
  for (const char digit : std::string_view("123456789"))
    crc = ChecksumStep(crc, u8(digit));
  // 0x2189 is the published check value for "123456789" of the CRC with polynomial 0x1021, bits
  // reflected and a start value of zero.
  EXPECT_EQ(crc, 0x2189);
}

TEST_F(Decryption, AgreesWithOpenSSLsDES)
{
  const KeySchedule schedule = MakeDecryptionSchedule(GetFixtures().key);
  ASSERT_FALSE(GetFixtures().blocks.empty());
  for (const DesBlock& block : GetFixtures().blocks)
  {
    // Copies, because DecryptBlock overwrites its two words with the result.
    u32 w0 = block.cipher[0], w1 = block.cipher[1];
    DecryptBlock(schedule, w0, w1);
    EXPECT_EQ(w0, block.plain[0]);
    EXPECT_EQ(w1, block.plain[1]);
  }
}

TEST_F(Decryption, RecoversTheLinesOfCodesThatAScriptEncrypted)
{
  ASSERT_EQ(GetFixtures().codes.size(), 3u);
  for (const EncryptedCode& code : GetFixtures().codes)
  {
    std::vector<std::string> texts;
    for (const std::string& text : code.texts)
      texts.push_back(WithoutDashes(text));
    std::vector<AREntry> ops;
    const std::optional<DecryptResult> result = DecryptCodes(texts, ops);
    ASSERT_TRUE(result) << code.name;
    EXPECT_EQ(result->game_id, 0x2A5u);
    EXPECT_EQ(result->region, 2u);
    EXPECT_EQ(ops, code.plain) << code.name;
  }
}

TEST_F(Decryption, ReadsLowerCaseAndTheLettersThatStandForDigits)
{
  // The script writes digits only; I, L, O and S are read as 1, 1, 0 and 5.
  const std::string text = WithoutDashes(GetFixtures().codes[1].texts[1]);
  std::string lookalike = text;
  for (char& c : lookalike)
  {
    // Turns "A0B5" into "aObs", for example, which has to decode to the same value.
    c = c == '1' ? 'l' : c == '0' ? 'O' : c == '5' ? 's' : char(std::tolower(u8(c)));
  }
  EXPECT_EQ(DecodeCodeText(std::vector{text}), DecodeCodeText(std::vector{lookalike}));
}

TEST_F(Decryption, AParityFailureLeavesTheWholeCodeWithoutLines)
{
  const AlertCapture alerts;
  std::vector<std::string> texts;
  for (const std::string& text : GetFixtures().codes[1].texts)
    texts.push_back(WithoutDashes(text));
  const std::string culprit = texts[1];
  // A character one value away in its lowest bit flips the parity bit alone.
  const size_t position = std::string_view("0123456789ABCDEFGHJKMNPQRTUVWXYZ").find(culprit[12]);
  // Position 12 is the last of the 13 characters. Flipping the lowest bit of its value turns A
  // (10) into B (11), or Z (31) into Y (30).
  texts[1][12] = "0123456789ABCDEFGHJKMNPQRTUVWXYZ"[position ^ 1];
  for (const char outside : {'!', '*'})
  {
    // Text 2 now has a character outside the alphabet as well, yet the index returned is 1: the
    // first bad text is the one reported.
    std::vector<std::string> damaged = texts;
    damaged[2][3] = outside;
    EXPECT_EQ(std::get<size_t>(DecodeCodeText(damaged)), 1u);
  }

  std::vector<AREntry> ops;
  EXPECT_FALSE(DecryptCodes(texts, ops));
  EXPECT_TRUE(ops.empty());
  ASSERT_EQ(alerts.Texts().size(), 1u);
  EXPECT_EQ(alerts.Texts()[0], "Action Replay Code Decryption Error:\nParity Check Failed\n\n"
                               "Culprit Code:\n" +
                                   texts[1]);

  texts = {"0123456789A*C"};
  EXPECT_FALSE(DecryptCodes(texts, ops));
  EXPECT_EQ(alerts.Texts().size(), 2u);
}

TEST_F(Decryption, WithoutTheVerificationLineEveryPairBecomesALine)
{
  const LogCapture log(Common::Log::LogType::ActionReplay);
  std::vector<std::string> texts;
  for (const std::string& text : GetFixtures().codes[1].texts)
    texts.push_back(WithoutDashes(text));
  texts.erase(texts.begin());

  std::vector<AREntry> ops;
  EXPECT_FALSE(DecryptCodes(texts, ops));
  std::vector<AREntry> expected = GetFixtures().codes[1].plain;
  // Without the verification line the first command comes out with its top four bits cleared. The
  // lines are still delivered although no result is returned, unlike after a parity failure, which
  // leaves the list empty.
  expected[0].command_address &= 0x0FFF'FFFF;
  EXPECT_EQ(ops, expected);
  EXPECT_EQ(log.Count("Decryption Error: CRC Check Failed"), 1u);
  EXPECT_EQ(log.Count("Decrypted AR Code without verification code"), 2u);
}

TEST(DecryptionWithoutKey, SkipsEncryptedLinesAndKeepsThePlainOnes)
{
  const LogCapture log(Common::Log::LogType::ActionReplay);
  const AlertCapture alerts;
  Support::ScratchFolder folder;
  std::string ini_text = "[ActionReplay]\n$Mixed\n04001000 00000001\n";
  for (const std::string& text : GetFixtures().codes[1].texts)
    ini_text += text + "\n";
  IniDocument ini, empty;
  ASSERT_TRUE(ini.Load(folder.Write("game.ini", ini_text)));

  // The encrypted texts follow a plain line under one name. The plain line stays in the first
  // code, and the encrypted ones leave a second code with no lines, with one log entry for all of
  // them and no alert.
  const std::vector<ARCode> codes = LoadCodes(ini, empty);
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].ops, (std::vector<AREntry>{{0x0400'1000, 1}}));
  EXPECT_TRUE(codes[1].ops.empty());
  EXPECT_EQ(log.Count("cannot be decrypted without the format's key"), 1u);
  EXPECT_TRUE(alerts.Texts().empty());
}
}  // namespace
