// Damaged copies of good input: each parser gives up or skips what it cannot use, and what it keeps
// holds together. Run under AddressSanitizer, these also show that nothing reads out of bounds.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/IniDocument.h"
#include "Core/Cheats/ActionReplay.h"
#include "Core/Cheats/GeckoCode.h"
#include "Core/Cheats/PatchEngine.h"
#include "Core/Cheats/Riivolution/GameModDescriptor.h"
#include "Core/Cheats/Riivolution/Riivolution.h"
#include "Support/AlertCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
constexpr int ROUNDS = 1500;
// Each of these writes a file and reads it back.
constexpr int FILE_ROUNDS = 300;

// Sound input for three parsers at once: patches, Action Replay codes with a plain and an
// encrypted line, and Gecko codes with a creator and a note.
constexpr std::string_view GAME_SETTINGS = R"([OnFrame]
$Patch
0x80001800:dword:0x12345678:0x1
0x80001804=word:2
[OnFrame_Enabled]
$Patch
[ActionReplay]
$Code
04001234 00000001
0A3F-1C20-00001
[Gecko]
+$Gecko [me]
*note
04001234 00000001
C2001234 00000001
60000000 00000000
)";

constexpr std::string_view DESCRIPTION = R"(<wiidisc version="1" root="/r">
  <id game="ABC" developer="01" disc="0"><region type="E"/></id>
  <options><section name="S"><option id="o" name="O" default="1"><param name="p" value="v"/>
    <choice name="c"><patch id="a"><param name="q" value="w"/></patch></choice></option></section>
    <macros id="o" name="M"><param name="p" value="m"/></macros></options>
  <patch id="a" root="{$p}"><file disc="/x" external="{$q}" offset="0x10" length="4"/>
    <folder disc="/" external="f" recursive="false"/><savegame external="/s"/>
    <memory offset="0x1000" value="0xABCD" original="00" search="true" align="4"/></patch>
</wiidisc>)";

constexpr std::string_view DESCRIPTOR = R"({"type": "corvane-game-mod-descriptor", "version": 1,
  "base-file": "game.iso", "riivolution": {"patches": [{"xml": "a.xml", "root": "sd",
  "options": [{"section-name": "S", "option-id": "o", "choice": 1}]}]}})";

// Flips, drops, doubles or cuts: the commonest ways in which a file goes bad.
std::string Damaged(std::string_view good, std::mt19937& random)
{
  std::string text(good);
  const int changes = 1 + int(random() % 4);
  // Makes one to four changes but stops once the text is empty, as the remainder by a size of zero
  // below would be undefined.
  for (int i = 0; i < changes && !text.empty(); ++i)
  {
    const size_t at = random() % text.size();
    switch (random() % 4)
    {
    case 0:
      text[at] = char(random());
      break;
    case 1:
      text.erase(at, 1 + random() % 8);
      break;
    case 2:
      // substr returns a copy, so the text can be inserted into itself. Up to eight characters are
      // repeated, fewer near the end.
      text.insert(at, text.substr(at, 1 + random() % 8));
      break;
    default:
      text.resize(at);
      break;
    }
  }
  return text;
}

// The last line needs no line break: "a\nb" counts as 2, and an empty text as 1.
size_t CountLines(std::string_view text)
{
  return size_t(std::ranges::count(text, '\n')) + 1;
}

TEST(BadInput, GameSettingsGiveNoMoreEntriesThanLines)
{
  // Damaged code lines raise alerts, which are caught here and not compared.
  const Support::AlertCapture alerts;
  const Support::ScratchFolder folder;
  const IniDocument empty;
  // The standard fixes the sequence of mt19937 for a given seed, and Damaged uses plain remainders
  // of it, so a failing round comes back on the next run.
  std::mt19937 random(2027);
  for (int round = 0; round < FILE_ROUNDS; ++round)
  {
    const std::string text = Damaged(GAME_SETTINGS, random);
    IniDocument ini;
    // Loading has to succeed whatever the damage; it is left to the section parsers below to drop
    // lines.
    ASSERT_TRUE(ini.Load(folder.Write("game.ini", text)));
    const size_t lines = CountLines(text);

    std::vector<PatchEngine::Patch> patches;
    PatchEngine::LoadPatchSection("OnFrame", patches, ini, empty);
    size_t entries = 0;
    for (const PatchEngine::Patch& patch : patches)
      entries += patch.entries.size();
    // A patch needs a line for its name and another for each entry, so both together cannot
    // outnumber the lines of the text.
    EXPECT_LE(patches.size() + entries, lines) << text;

    for (const ActionReplay::ARCode& code : ActionReplay::LoadCodes(ini, empty))
      EXPECT_LE(code.ops.size(), lines) << text;
    for (const Gecko::GeckoCode& code : Gecko::LoadCodes(ini, empty))
      EXPECT_LE(code.codes.size() + code.notes.size(), lines) << text;
  }
}

TEST(BadInput, DescriptionsParseWholeOrNotAtAll)
{
  std::mt19937 random(2028);
  for (int round = 0; round < ROUNDS; ++round)
  {
    const std::string text = Damaged(DESCRIPTION, random);
    const std::optional<Riivolution::Disc> disc = Riivolution::ParseDescription(
        {reinterpret_cast<const u8*>(text.data()), text.size()}, "a.xml");
    if (!disc)
      continue;
    // Damage can hit the version number too, and a description with any other version must have
    // been refused.
    EXPECT_EQ(disc->m_version, 1);
    // "ABCE01" fits the undamaged id element: game ABC, region E, developer 01. Damage to that
    // element may leave no patch to look at, which is fine.
    for (const Riivolution::Patch& patch : disc->CollectActivePatches("ABCE01"))
    {
      // Two hex digits make a byte, so "ABCD" gives 2 bytes and no value can be longer than half
      // the text.
      for (const Riivolution::Memory& memory : patch.m_memory_patches)
        EXPECT_LE(memory.m_value.size(), text.size() / 2);
    }
  }
}

TEST(BadInput, DescriptorsParseWholeOrNotAtAll)
{
  std::mt19937 random(2029);
  for (int round = 0; round < ROUNDS; ++round)
  {
    const std::string text = Damaged(DESCRIPTOR, random);
    const std::optional<GameModDescriptor> descriptor =
        ParseGameModDescriptorText(text, "mods/x.json");
    if (!descriptor || !descriptor->m_riivolution)
      continue;
    // The sound descriptor has one option in its only patch, and an accepted copy must not gain
    // another.
    for (const GameModPatch& patch : descriptor->m_riivolution->m_patches)
      EXPECT_LE(patch.m_options.size(), 1u) << text;
  }
}
}  // namespace
