/*
 * Checks Riivolution mods from the XML text to a booted guest. Descriptions are parsed, matched to
 * a game and turned into active patches, which then change a file tree or guest memory. A provider
 * backed by maps stands in for host files in most patching tests, so that results can be compared
 * byte for byte, while path resolution is tested on a real scratch folder. JSON descriptors are
 * tested for parsing and option selection, and the last tests start the guest program from a
 * descriptor and compare its output with that of the plain disc.
 */
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/Text/StringUtil.h"

#include "Core/Cheats/Riivolution/GameModDescriptor.h"
#include "Core/Cheats/Riivolution/Riivolution.h"
#include "Core/Cheats/Riivolution/RiivolutionPatcher.h"
#include "Core/HLE/HLE.h"
#include "Core/PowerPC/MMU.h"
#include "Core/PowerPC/Processor.h"
#include "Support/BuildPaths.h"
#include "Support/GuestRun.h"
#include "Support/LogCapture.h"
#include "Support/ScratchFolder.h"

namespace
{
using namespace Riivolution;
using DiscIO::ContentPiece;
using DiscIO::FSTBuildEntry;
using Support::LogCapture;

std::optional<Disc> Parse(std::string_view xml)
{
  return ParseDescription({reinterpret_cast<const u8*>(xml.data()), xml.size()}, "mods/a.xml");
}

// The braces pick the iterator-range constructor, which converts each char to a u8.
std::vector<u8> Bytes(std::string_view text)
{
  return {text.begin(), text.end()};
}

TEST(RiivolutionDescriptions, NeedTheirElementAndVersion)
{
  // Refused in turn are a different root element, an unsupported version, an absent version and an
  // element that is not closed.
  EXPECT_FALSE(Parse("<other version=\"1\"/>"));
  EXPECT_FALSE(Parse("<wiidisc version=\"2\"/>"));
  EXPECT_FALSE(Parse("<wiidisc/>"));
  EXPECT_FALSE(Parse("<wiidisc version=\"1\">"));
  const std::optional<Disc> disc = Parse("<wiidisc version=\"1\"/>");
  ASSERT_TRUE(disc);
  EXPECT_EQ(disc->m_xml_path, "mods/a.xml");
}

TEST(RiivolutionDescriptions, MatchTheDiscsTheirFilterNames)
{
  struct Case
  {
    const char* id;
    const char* game_id;
    std::optional<u8> disc;
    bool matches;
  };
  // The game filter is compared with the start of the game ID, the region with its fourth
  // character and the developer with its last two. They are compared as text, so "1" does not
  // match "01", and a region type of "EP" does not stand for two regions. IDs of five or seven
  // characters fail even with an empty filter.
  const Case cases[] = {
      {"<id game=\"XYZ\"/>", "XYZE01", 0, true},
      {"<id game=\"XYZ\"/>", "XYZP01", 0, true},
      {"<id game=\"XYZ\"/>", "XYWE01", 0, false},
      {"<id game=\"\"/>", "ABCD01", 0, true},
      {"<id/>", "ABCD0", 0, false},
      {"<id/>", "ABCD012", 0, false},
      {"<id developer=\"01\"/>", "XYZE01", 0, true},
      {"<id developer=\"1\"/>", "XYZE01", 0, false},
      {"<id><region type=\"E\"/><region type=\"P\"/></id>", "XYZP01", 0, true},
      {"<id><region type=\"E\"/><region type=\"P\"/></id>", "XYZJ01", 0, false},
      {"<id><region type=\"EP\"/></id>", "XYZE01", 0, false},
      {"<id disc=\"0\"/>", "XYZE01", std::nullopt, false},
      {"<id disc=\"-1\"/>", "XYZE01", std::nullopt, true},
      {"<id disc=\"1\"/>", "XYZE01", 1, true},
  };
  for (const Case& c : cases)
  {
    const std::optional<Disc> disc =
        Parse(std::string("<wiidisc version=\"1\">") + c.id + "</wiidisc>");
    ASSERT_TRUE(disc) << c.id;
    EXPECT_EQ(disc->MatchesGame(c.game_id, std::nullopt, c.disc), c.matches)
        << c.id << " " << c.game_id;
  }
}

// Choices count from 1, so default="1" selects the choice named "one", 0 selects none, and 3 is
// past the single choice of "far" and selects none either. The parameter "a" is set on the option,
// the choice and the first reference to show which value wins. Two patches share the id "p" so
// that the tests can tell which of them a reference finds.
constexpr std::string_view OPTIONS = R"(<wiidisc version="1" root="/base">
  <options>
    <section name="S">
      <option id="opt" name="Opt" default="1">
        <param name="a" value="1"/>
        <choice name="one">
          <param name="a" value="2"/>
          <patch id="p"><param name="a" value="3"/></patch>
          <patch id="p"/>
          <patch id="missing"/>
        </choice>
      </option>
      <option id="off" name="Off" default="0"><choice><patch id="p"/></choice></option>
      <option id="far" name="Far" default="3"><choice><patch id="p"/></choice></option>
    </section>
    <macros id="opt" name="Alt"><param name="a" value="macro"/></macros>
    <macros id="nothing" name="None"/>
  </options>
  <patch id="p" root="{$a}/{$__gameid}">
    <file disc="/files/{$__region}/{$__gameid}.bin" external="{$a}{$b}" offset="6"/>
    <corvane_sys_file disc="{$__gameid}" external="x"/>
    <folder disc="/f" external="{$__maker}" recursive="false"/>
    <memory offset="0x1000" value="0x0A0B" original="zz" valuefile="{$a}.bin"/>
    <savegame external="/saves/{$a}" clone="false"/>
  </patch>
  <patch id="p" root="second"/>
  <patch id="q"/>
</wiidisc>)";

TEST(RiivolutionDescriptions, TurnChoicesIntoPatchesWithTheirVariables)
{
  const std::optional<Disc> disc = Parse(OPTIONS);
  ASSERT_TRUE(disc);
  ASSERT_EQ(disc->m_sections.size(), 1u);
  const std::vector<Option>& options = disc->m_sections[0].m_options;
  // The three written options are joined by a copy of "opt" made by the first macro. The second
  // macro names an id that no option has and adds nothing.
  ASSERT_EQ(options.size(), 4u);
  EXPECT_EQ(options[3].m_name, "Alt");
  // The second reference has no parameter of its own, and the macro's value takes the place of the
  // choice's 2.
  EXPECT_EQ(options[3].m_choices[0].m_patch_references[1].m_params.at("a"), "macro");
  // A patch without a root inherits the root of the description.
  EXPECT_EQ(disc->m_patches[2].m_root, "/base");
  // The value becomes two bytes, while "zz" is not hexadecimal and leaves the original empty,
  // which means no comparison is made.
  EXPECT_EQ(disc->m_patches[0].m_memory_patches[0].m_value, (std::vector<u8>{0x0A, 0x0B}));
  EXPECT_TRUE(disc->m_patches[0].m_memory_patches[0].m_original.empty());

  const std::vector<Patch> active = disc->CollectActivePatches("XYZE01");
  // The option's two references, and the macro's two: "missing" has no patch.
  ASSERT_EQ(active.size(), 4u);
  // The innermost parameter wins: the first reference sets 3 itself, and the second falls back to
  // the choice's 2. From XYZE01 come the game ID XYZ, the region E and the maker 01. Both
  // references find the first patch "p", not the one whose root is "second".
  EXPECT_EQ(active[0].m_root, "3/XYZ");
  EXPECT_EQ(active[1].m_root, "2/XYZ");
  EXPECT_EQ(active[3].m_root, "macro/XYZ");
  const File& file = active[0].m_file_patches[0];
  EXPECT_EQ(file.m_disc, "/files/E/XYZ.bin");
  // No parameter is called "b", so its placeholder stays in the text.
  EXPECT_EQ(file.m_external, "3{$b}");
  EXPECT_EQ(file.m_offset, 6u);
  // The disc name of a system file is not expanded, unlike that of an ordinary file.
  EXPECT_EQ(active[0].m_sys_file_patches[0].m_disc, "{$__gameid}");
  EXPECT_EQ(active[0].m_folder_patches[0].m_external, "01");
  EXPECT_FALSE(active[0].m_folder_patches[0].m_recursive);
  EXPECT_EQ(active[0].m_memory_patches[0].m_valuefile, "3.bin");
  EXPECT_EQ(active[0].m_savegame_patches[0].m_external, "/saves/3");
  EXPECT_FALSE(active[0].m_savegame_patches[0].m_clone);
}

TEST(RiivolutionDescriptions, ReadHexadecimalBytesOrNone)
{
  // The 0x prefix is optional and may be in upper case. An odd number of digits gives no bytes at
  // all rather than a partial result, but the pair " f" is read as 0x0F.
  const std::pair<const char*, std::vector<u8>> cases[] = {
      {"0x0A0B", {0x0A, 0x0B}}, {"0A0", {}}, {"0x0A0", {}},  {"0x", {}}, {"zz", {}},
      {"0X1f", {0x1F}},         {"", {}},    {" f", {0x0F}},
  };
  for (const auto& [text, bytes] : cases)
    EXPECT_EQ(ParseHexBytes(text), bytes) << text;
}

TEST(RiivolutionDescriptions, ExpandVariablesOnce)
{
  const std::vector<std::pair<std::string, std::string>> variables = {
      {"{$a}", "{$b}"}, {"{$b}", "B"}, {"{$ab}", "never"}};
  // The text that replaces {$a} is itself a placeholder and is not expanded again, while the {$b}
  // written in the input becomes B. An unknown name and an unfinished placeholder are kept as they
  // stand.
  EXPECT_EQ(ExpandVariables("x{$a}{$b}{$c}{$", variables), "x{$b}B{$c}{$");
}

// Host files held in memory, so that what the patches make of a file can be read back.
class MemoryProvider final : public ExternalFileProvider
{
public:
  // The transparent comparator std::less<> lets find() take a string_view without building a
  // string first.
  std::map<std::string, std::vector<u8>, std::less<>> files;
  std::map<std::string, std::vector<ExternalFolderEntry>, std::less<>> folders;

  std::optional<u64> FileSize(std::string_view path) const override
  {
    const auto file = files.find(path);
    return file == files.end() ? std::nullopt : std::optional<u64>(file->second.size());
  }
  std::vector<u8> FileContents(std::string_view path) const override
  {
    const auto file = files.find(path);
    // A missing file and an empty one look alike here. FileSize is what tells them apart.
    return file == files.end() ? std::vector<u8>{} : file->second;
  }
  std::vector<ExternalFolderEntry> FolderEntries(std::string_view path) const override
  {
    const auto folder = folders.find(path);
    return folder == folders.end() ? std::vector<ExternalFolderEntry>{} : folder->second;
  }
  ContentPiece MakeSource(std::string_view path, u64 external_offset, u64 size,
                          u64 disc_offset) const override
  {
    // The path must be in the map and the range must lie within its bytes. The range is copied, so
    // a piece keeps its content when a test later replaces the host file.
    const std::vector<u8>& bytes = files.find(path)->second;
    return DiscIO::MemoryContent(
        disc_offset, {bytes.begin() + external_offset, bytes.begin() + external_offset + size});
  }
  std::optional<std::string> ResolveSavePath(std::string_view path) const override
  {
    // The prefix shows in a test's result that the path went through the provider, and an empty
    // path gives no redirect.
    return path.empty() ? std::nullopt : std::optional<std::string>("saves/" + std::string(path));
  }
};

// Flattens an entry's pieces into plain bytes and checks on the way that they tile the file
// exactly. Bytes that no piece covers keep the filler 0xEE.
std::vector<u8> ReadFile(const FSTBuildEntry& entry)
{
  std::vector<u8> bytes(entry.size, 0xEE);
  u64 covered = 0;
  for (const ContentPiece& piece : std::get<FSTBuildEntry::Pieces>(entry.content))
  {
    EXPECT_EQ(piece.offset, covered) << "pieces are in order and leave no gap";
    covered = piece.offset + piece.size;
    EXPECT_LE(covered, entry.size);
    // The expectations above do not stop the function, so the second condition keeps a piece that
    // is too long from writing past the buffer.
    for (u64 i = 0; i < piece.size && piece.offset + i < bytes.size(); ++i)
    {
      // A memory piece is read from the start of its own buffer, not from its offset in the file.
      // A source other than memory or a fixed byte makes std::get throw, which fails the test.
      if (const auto* memory = std::get_if<DiscIO::MemorySource>(&piece.source))
        bytes[piece.offset + i] = (*memory->bytes)[i];
      else
        bytes[piece.offset + i] = std::get<DiscIO::FixedByteSource>(piece.source).value;
    }
  }
  EXPECT_EQ(covered, entry.size);
  return bytes;
}

class FilePatches : public testing::Test
{
protected:
  FilePatches() { patch.m_file_source = provider; }

  // The lists of the patch are replaced on each call, but the tree is kept, so a second call works
  // on what the first one left.
  void Apply(std::vector<File> files, std::vector<Folder> folders = {},
             FSTBuildEntry* main_dol = nullptr)
  {
    patch.m_file_patches = std::move(files);
    patch.m_folder_patches = std::move(folders);
    ApplyPatchesToFiles({&patch, 1}, PatchTarget::FileSystem, tree, main_dol);
  }

  static FSTBuildEntry FileOf(std::string name, std::vector<u8> bytes)
  {
    return FSTBuildEntry::FileOf(std::move(name), DiscIO::MemoryContent(0, std::move(bytes)));
  }

  // The patch shares this provider, so files added by a test after construction are visible to it.
  std::shared_ptr<MemoryProvider> provider = std::make_shared<MemoryProvider>();
  Patch patch;
  FSTBuildEntry::Children tree;
};

TEST_F(FilePatches, AgreeWithAByteArrayModelForRandomSplices)
{
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(27);
  const auto below = [&random](u32 limit) { return u32(random() % limit); };
  for (int round = 0; round < 300; ++round)
  {
    std::vector<u8> model(below(200));
    for (u8& byte : model)
      byte = u8(random());
    tree = {FileOf("f.bin", model)};
    // Each splice is applied to the pieces left by the previous ones, which is how cuts through
    // earlier cuts are reached.
    for (int splice = 0; splice < 6; ++splice)
    {
      std::vector<u8> host(below(120));
      // Setting the low bit keeps host bytes from being zero, so they can't be mistaken for
      // padding.
      for (u8& byte : host)
        byte = u8(random() | 1);
      provider->files["h"] = host;
      // The ranges go beyond the file and the host data on purpose: a file has at most 199 bytes
      // and an offset may be 259, while host data has at most 119 bytes and its offset may be 139.
      const File file{.m_disc = "/f.bin",
                      .m_external = "h",
                      .m_resize = below(2) == 0,
                      .m_offset = below(260),
                      .m_fileoffset = below(140),
                      .m_length = below(3) == 0 ? 0 : below(150)};
      Apply({file});

      // The offset is rounded down to a multiple of 4, so 7 becomes 4.
      const u64 start = file.m_offset & ~3u;
      const u64 external_start = std::min<u64>(file.m_fileoffset, host.size());
      const u64 available = host.size() - external_start;
      // A length of 0 means the rest of the host file. With 100 host bytes and an offset of 130,
      // the start is clamped to 100 and nothing is left to insert.
      const u64 length = file.m_length != 0 ? file.m_length : available;
      const u64 end = start + length;
      // With resizing, the file ends where the splice ends. For 100 bytes and a splice of 20 at
      // 40, the new size is 60, and without resizing it stays 100.
      const u64 new_size = file.m_resize ? end : std::max<u64>(model.size(), end);
      // The model must grow before the copy, so that the loop stays inside it and a gap between
      // the old end and the splice is zero. Cutting it to the new size has to come after.
      model.resize(std::max<u64>(model.size(), end), 0);
      for (u64 i = 0; i < length; ++i)
        model[start + i] = i < available ? host[external_start + i] : 0;
      model.resize(new_size);

      // A mismatch ends the test at once, since later splices would build on a wrong tree.
      ASSERT_EQ(ReadFile(tree[0]), model) << "round " << round << ", splice " << splice;
    }
  }
}

TEST_F(FilePatches, FindTheirFilesByPathOrByNameAndCreateWhenAsked)
{
  provider->files = {{"x", Bytes("XYZ")}};
  FSTBuildEntry folder{"a", 0, FSTBuildEntry::Children{FileOf("deep.bin", Bytes("deep"))}};
  tree = {folder, FileOf("top.bin", Bytes("top"))};
  FSTBuildEntry main_dol = FileOf("main.dol", Bytes("dol"));

  // In turn: a bare name is searched for in the tree without regard to case; a missing path is
  // created along with its folder "b"; without m_create a missing path adds nothing; a folder is
  // not replaced by a file; and the name of the executable reaches the separate main_dol entry.
  Apply({{.m_disc = "DEEP.BIN", .m_external = "x"},
         {.m_disc = "/a/b/c.bin", .m_external = "x", .m_create = true},
         {.m_disc = "/q/r.bin", .m_external = "x"},
         {.m_disc = "/a", .m_external = "x"},
         {.m_disc = "MAIN.DOL", .m_external = "x"}},
        {}, &main_dol);
  const auto& children = std::get<FSTBuildEntry::Children>(tree[0].content);
  EXPECT_EQ(ReadFile(children[0]), Bytes("XYZ"));
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1].name, "b");
  EXPECT_EQ(ReadFile(std::get<FSTBuildEntry::Children>(children[1].content)[0]), Bytes("XYZ"));
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(ReadFile(main_dol), Bytes("XYZ"));
}

TEST_F(FilePatches, SplitMemoryPiecesIntoBuffersOfTheirOwn)
{
  std::vector<u8> bytes(64);
  for (u8 i = 0; i < 64; ++i)
    bytes[i] = i;
  tree = {FileOf("f.bin", bytes)};
  provider->files = {{"x", Bytes("abcd")}};
  Apply({{.m_disc = "/f.bin", .m_external = "x", .m_resize = false, .m_offset = 16}});
  const auto& pieces = std::get<FSTBuildEntry::Pieces>(tree[0].content);
  // Four bytes at 16 cut the file into 0 to 16, 16 to 20 and 20 to 64. The buffer of the last
  // piece starts with byte 20, so it holds just its own part, as ReadFile relies on.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ((*std::get<DiscIO::MemorySource>(pieces[2].source).bytes)[0], 20);
}

TEST_F(FilePatches, AddTheFilesOfFolders)
{
  provider->files = {{"d/x.bin", Bytes("X")}, {"d/sub/y.bin", Bytes("Y")}};
  provider->folders = {{"d", {{"x.bin", false}, {"sub", true}}}, {"d/sub", {{"y.bin", false}}}};
  // Without recursion the subfolder is left out. The second call keeps the tree, so x.bin is
  // replaced rather than added twice, and just "sub" is new.
  Apply({}, {{.m_disc = "/", .m_external = "d", .m_create = true, .m_recursive = false}});
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].name, "x.bin");
  Apply({}, {{.m_disc = "/", .m_external = "d", .m_create = true}});
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[1].name, "sub");
}

TEST(RiivolutionFolders, ResolveAsRiivolutionDoes)
{
  const Support::ScratchFolder folder;
  folder.Write("mods/patch/a/b.bin", "b");
  folder.Write("mods/patch/file.bin", "file");
  folder.Write("sd/x.bin", "x");
  // Relative paths start at the root "patch" beside the description, and paths with a leading
  // slash start at the SD root. The three files differ in place, and their sizes of 1 and 4 bytes
  // help to show which was found.
  const HostExternalFileProvider provider(folder.Path("sd"), folder.Path("mods/a.xml"), "patch");
  EXPECT_EQ(provider.FileSize("a/./b.bin//"), 1u);
  EXPECT_EQ(provider.FileSize("FILE.BIN"), 4u);
  EXPECT_EQ(provider.FileSize("/x.bin"), 1u);
  EXPECT_EQ(provider.FileSize("a/../file.bin"), 4u);
  // Refused are a path that climbs above the root, a component of three dots, a backslash, a
  // folder in place of a file, and a file that does not exist. The "a/../file.bin" above is
  // accepted because it stays below the root.
  for (const char* refused : {"../x.bin", "a/.../b.bin", "a\\b.bin", "a", "missing"})
    EXPECT_FALSE(provider.FileSize(refused)) << refused;
  EXPECT_EQ(provider.FileContents("a/b.bin"), Bytes("b"));
  EXPECT_TRUE(provider.FileContents("missing").empty());
  EXPECT_EQ(provider.FolderEntries("a").size(), 1u);

  // A patch root that cannot be resolved stays the description's folder.
  const HostExternalFileProvider unresolved(folder.Path("sd"), folder.Path("mods/a.xml"), "../..");
  EXPECT_EQ(unresolved.FileSize("patch/file.bin"), 4u);
  // Without an SD root nothing is looked for at the top of the host's file system.
  const HostExternalFileProvider without_sd("", folder.Path("mods/a.xml"), "");
  EXPECT_FALSE(without_sd.FileSize("/x.bin"));
  EXPECT_FALSE(without_sd.ResolveSavePath("/"));
  // Nor in the root for a description without a folder: that is the current one.
  const HostExternalFileProvider bare("", "a.xml", "");
  EXPECT_EQ(bare.ResolveSavePath("x"), "./x");
}

class MemoryPatches : public Support::ProcessorTest
{
protected:
  MemoryPatches() { patch.m_file_source = provider; }

  // The boot variant covers just the 0x100 bytes from DATA, so a search can't match outside the
  // area that a test has filled.
  void Apply(std::vector<Riivolution::Memory> memory, bool during_boot = false)
  {
    patch.m_memory_patches = std::move(memory);
    if (during_boot)
      ApplyMemoryPatchesInRange(machine.GetGuard(), {&patch, 1}, Support::DATA, 0x100);
    else
      ApplyGeneralMemoryPatches(machine.GetGuard(), {&patch, 1});
  }

  // Clears the top bit, as patch offsets are given without it: 0x80003000 would become 0x3000.
  static constexpr u32 OFFSET = Support::DATA & 0x7FFF'FFFF;
  std::shared_ptr<MemoryProvider> provider = std::make_shared<MemoryProvider>();
  Patch patch;
};

TEST_F(MemoryPatches, WriteWhereTheOriginalBytesAre)
{
  using Support::DATA;
  provider->files = {{"v.bin", {9, 9}}};
  Write(DATA + 8, 0x1122'3344);
  // This word is not set by the test, so its value is saved to show that the patch with offset 0
  // leaves it alone.
  const u32 first_word = Read(0x8000'0000);
  // The byte at DATA + 8 is 0x11, so the patch that expects 0x22 is skipped and the next one
  // writes 5. Where a value file is named, its two bytes are written instead of the inline value.
  Apply({{.m_offset = OFFSET, .m_value = {1, 2}},
         {.m_offset = OFFSET + 8, .m_value = {7}, .m_original = {0x22}},
         {.m_offset = OFFSET + 8, .m_value = {5}, .m_original = {0x11}},
         {.m_offset = OFFSET + 12, .m_value = {1}, .m_valuefile = "v.bin"},
         {.m_offset = 0, .m_value = {1}}});
  EXPECT_EQ(Read(DATA), 0x0102'0000u);
  EXPECT_EQ(Read(DATA + 8), 0x0522'3344u);
  EXPECT_EQ(Read(DATA + 12), 0x0909'0000u);
  EXPECT_EQ(Read(0x8000'0000), first_word);
}

TEST_F(MemoryPatches, SearchTheirAlignmentAndBranchFromTheNextReturn)
{
  using Support::DATA;
  // The filler matches the searched byte at every position, so alignment and search order decide
  // what is patched.
  for (u32 i = 0; i < 0x40; i += 4)
    Write(DATA + i, 0xABAB'ABAB);
  Write(DATA + 0x20, 0x1234'5678);
  Write(DATA + 0x28, Support::BLR);
  const std::vector<u8> pattern = {0x12, 0x34, 0x56, 0x78};
  Apply({{.m_value = {0xCD}, .m_original = {0xAB}, .m_search = true, .m_align = 4},
         {.m_offset = OFFSET + 0x80, .m_value = pattern, .m_ocarina = true},
         {.m_value = {1}, .m_original = {0xAB}, .m_search = true, .m_align = 0}},
        true);
  EXPECT_EQ(Read(DATA), 0xCDAB'ABABu);
  EXPECT_EQ(Read(DATA + 4), 0xABAB'ABABu);
  // The pattern is found at DATA + 0x20, and the next return after it, at DATA + 0x28, becomes a
  // branch to DATA + 0x80. The distance is 0x80 - 0x28 = 0x58, which added to the branch opcode
  // 0x48000000 gives this word.
  EXPECT_EQ(Read(DATA + 0x28), 0x4800'0058u);

  // Each run patches the first occurrence that is left.
  Apply({{.m_value = {0xCD}, .m_original = {0xAB}, .m_search = true, .m_align = 4}}, true);
  // DATA now starts with 0xCD, and the 0xAB at DATA + 1 is not aligned to 4, so the next match is
  // DATA + 4.
  EXPECT_EQ(Read(DATA + 4), 0xCDAB'ABABu);
}

TEST_F(MemoryPatches, TakeTheHooksTheyOverlap)
{
  const LogCapture log(Common::Log::LogType::HLE);
  // The hook lies in the middle of the eight bytes that the patch writes from DATA.
  HLE::Patch(system, Support::DATA + 4, "GeckoCodehandler");
  Apply({{.m_offset = OFFSET, .m_value = {1, 2, 3, 4, 5, 6, 7, 8}}});
  EXPECT_EQ(log.Count(fmt::format("Riivolution memory patch overlaps 1 HLE hook(s) at {:08x} "
                                  "(size: 8)",
                                  Support::DATA)),
            1u);
  // A count of 0 shows that the patch has already removed the hook.
  EXPECT_EQ(HLE::UnpatchRange(system, Support::DATA, Support::DATA + 8), 0u);
}

TEST(RiivolutionSaves, TakeTheFirstPatchesFirstEntry)
{
  const auto provider = std::make_shared<MemoryProvider>();
  std::vector<Patch> patches(3);
  for (Patch& patch : patches)
    patch.m_file_source = provider;
  // The first patch has no savegame entry and is passed over. The second has two, and the first of
  // them is used.
  patches[1].m_savegame_patches = {{"first", false}, {"second", true}};
  patches[2].m_savegame_patches = {{"third", true}};
  const std::optional<SavegameRedirect> redirect = ExtractSavegameRedirect(patches);
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->m_target_path, "saves/first");
  EXPECT_FALSE(redirect->m_clone);
  patches[1].m_savegame_patches[0].m_external = "";
  // An entry whose path does not resolve ends the search, and neither "second" nor "third" takes
  // its place.
  EXPECT_FALSE(ExtractSavegameRedirect(patches));
}

TEST(GameModDescriptors, NeedTheirTypeAndVersion)
{
  // Refused in turn are a version given as a string, no version, a type in different case, an
  // array at the top level and an object that is not closed.
  const char* const refused[] = {
      R"({"type": "corvane-game-mod-descriptor", "version": "1"})",
      R"({"type": "corvane-game-mod-descriptor"})",
      R"({"type": "Corvane-game-mod-descriptor", "version": 1})",
      R"(["corvane-game-mod-descriptor"])",
      R"({"type": "corvane-game-mod-descriptor", "version": 1)",
  };
  for (const char* text : refused)
    EXPECT_FALSE(ParseGameModDescriptorText(text, "C:/mods/x.json")) << text;
  EXPECT_TRUE(ParseGameModDescriptorText(
      R"({"type": "corvane-game-mod-descriptor", "version": 1.0})", "x.json"));
}

TEST(GameModDescriptors, ResolvePathsAndClampChoices)
{
  const std::optional<GameModDescriptor> descriptor = ParseGameModDescriptorText(
      R"({"type": "corvane-game-mod-descriptor", "version": 1, "base-file": "game.iso",
          "display-name": "Mod", "maker": 5, "banner": "/abs/banner.png",
          "riivolution": {"patches": [3, {"xml": "a.xml", "root": "sd", "options": [
            {"section-name": "S", "option-id": "o", "choice": -3},
            {"option-name": "n", "choice": 2.7}, {"choice": 1e20}, "skipped"]}]}})",
      "/mods/x.json");
  ASSERT_TRUE(descriptor);
  // Relative paths are resolved against the descriptor's own folder, while the absolute banner
  // path is kept. The maker is a number rather than a string and is read as empty.
  EXPECT_EQ(descriptor->m_base_file, "/mods/game.iso");
  EXPECT_EQ(descriptor->m_banner, "/abs/banner.png");
  EXPECT_EQ(descriptor->m_maker, "");
  ASSERT_TRUE(descriptor->m_riivolution);
  // The bare 3 in the list is not an object and is skipped, as is the string among the options
  // below.
  ASSERT_EQ(descriptor->m_riivolution->m_patches.size(), 1u);
  const GameModPatch& patch = descriptor->m_riivolution->m_patches[0];
  EXPECT_EQ(patch.m_xml, "/mods/a.xml");
  EXPECT_EQ(patch.m_root, "/mods/sd");
  ASSERT_EQ(patch.m_options.size(), 3u);
  // Choices are brought into the range of a u32: -3 becomes 0, 2.7 loses its fraction, and 1e20
  // becomes the largest value.
  EXPECT_EQ(patch.m_options[0].m_choice, 0u);
  EXPECT_EQ(patch.m_options[1].m_choice, 2u);
  EXPECT_EQ(patch.m_options[2].m_choice, 4294967295u);
}

TEST(GameModDescriptors, SelectOptionsByIdOrName)
{
  const Support::ScratchFolder folder;
  folder.Write("a.xml", R"(<wiidisc version="1"><options><section name="S">
      <option id="i" name="n" default="2"><choice/><choice><patch id="two"/></choice>
        <choice><patch id="three"/></choice></option>
      <option id="j" name="m" default="1"><choice><patch id="one"/></choice></option>
    </section></options>
    <patch id="one"/><patch id="two"/><patch id="three"/></wiidisc>)");
  // Returns the ids of the active patches in order, which is enough to tell which choice of each
  // option was taken.
  const auto build = [&](std::vector<GameModPatchOption> options) {
    const GameModRiivolution config{{{folder.Path("a.xml"), folder.Path("sd"), options}}};
    std::vector<std::string> ids;
    for (const Patch& patch : BuildPatchesFromConfig(config, "XYZE01", std::nullopt, 0))
    {
      EXPECT_NE(patch.m_file_source, nullptr);
      ids.push_back(patch.m_id);
    }
    return ids;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(build({}), (Ids{"two", "one"}));
  EXPECT_EQ(build({{"S", "i", "", 0}, {"S", "", "m", 0}}), Ids{});
  // Both entries refer to the same option, one by name and one by id, and the first one decides.
  // The other option keeps its default.
  EXPECT_EQ(build({{"S", "", "n", 3}, {"S", "i", "", 0}}), (Ids{"three", "one"}));
  // A choice past the last one is ignored and the default stays, as it does below for a section
  // name that doesn't match.
  EXPECT_EQ(build({{"S", "i", "", 5}}), (Ids{"two", "one"}));
  EXPECT_EQ(build({{"T", "i", "", 0}}), (Ids{"two", "one"}));
}
// The section name and option id must agree with those in the descriptor that RiivolutionBoot
// writes. The searched bytes and their replacement are both eight bytes long, so nothing after the
// marker is overwritten.
constexpr std::string_view MOD_XML = R"(<wiidisc version="1">
  <id game="GRV"/>
  <options><section name="Mods"><option id="greeting" name="Greeting">
    <choice name="From the host"><patch id="files"/></choice>
  </option></section></options>
  <patch id="files" root="/mod">
    <file disc="greeting.txt" external="greeting.txt"/>
    <file disc="/added/new.txt" external="new.txt" create="true"/>
    <folder disc="/" external="extra" create="true"/>
    <memory offset="0x01200000" value="CAFEF00D"/>
    <memory search="true" original="4F524947494E414C" value="5041544348454421"/>
  </patch>
</wiidisc>)";

class RiivolutionBoot : public testing::Test
{
protected:
  RiivolutionBoot()
  {
    m_folder.Write("sd/mod/greeting.txt", "A greeting from the host.\n");
    m_folder.Write("sd/mod/new.txt", "A file that the disc lacked.\n");
    m_folder.Write("sd/mod/extra/extra.txt", "From a folder.\n");
    m_folder.Write("mod.xml", MOD_XML);
  }

  std::string Descriptor(std::string_view base_file)
  {
    // A backslash starts an escape in JSON, so a Windows path is written with forward slashes. The
    // doubled braces in the format string come out as single ones.
    const std::string base = ReplaceAll(std::string(base_file), "\\", "/");
    return m_folder.Write(
        "mod.json",
        fmt::format(R"({{"type": "corvane-game-mod-descriptor", "version": 1, "base-file": "{}",
                       "riivolution": {{"patches": [{{"xml": "mod.xml", "root": "sd", "options":
                         [{{"section-name": "Mods", "option-id": "greeting", "choice": 1}}]}}]}}}})",
                    base));
  }

  Support::ScratchFolder m_folder;
};

TEST_F(RiivolutionBoot, ADescriptorBootsItsDiscWithFilesAndMemoryPatched)
{
  const Support::ProcessResult patched =
      Support::RunGuest(Descriptor(Support::GuestPath("riivolution.iso")), "jit");
  EXPECT_TRUE(Support::Passed(patched));
  for (const char* line :
       {"greeting.txt: 26 bytes: A greeting from the host.\n",
        "new.txt: 29 bytes: A file that the disc lacked.\n",
        "extra.txt: 15 bytes: From a folder.\n", "word: cafef00d\n", "marker: PATCHED!\n"})
  {
    EXPECT_NE(patched.output.find(line), std::string::npos) << line << patched.output;
  }

  // The same disc without the descriptor is the control: its own greeting shows that the lines
  // above came from the patches.
  const Support::ProcessResult plain = Support::RunGuest("riivolution.iso", "jit");
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_NE(plain.output.find("greeting.txt: 25 bytes: The disc's own greeting.\n"),
            std::string::npos)
      << plain.output;
}

TEST_F(RiivolutionBoot, ADescriptorThatCannotBeBootedIsReported)
{
  // The first base is the descriptor itself, which Descriptor() has written by the time the guest
  // starts, and the second does not exist.
  for (const std::string& base : {m_folder.Path("mod.json"), m_folder.Path("missing.iso")})
  {
    const Support::ProcessResult result = Support::RunGuest(Descriptor(base), "jit");
    EXPECT_NE(result.exit_code, 0) << base;
    EXPECT_NE(result.errors.find("Could not recognize file"), std::string::npos)
        << base << result.errors;
  }
  // A file that the disc's file table cannot describe: the disc boots as it is.
  m_folder.Write("mod.xml", std::string(MOD_XML).replace(
                                MOD_XML.find("<memory"), 0,
                                "<file disc=\"/big.bin\" external=\"new.txt\" create=\"true\" "
                                "offset=\"0xFFFFFFF0\" length=\"0xFFFFFFFF\"/>"));
  // The offset and length add up to more than 32 bits can hold. The greeting stays the disc's own
  // although its patch is valid, so the file patches are dropped together.
  const Support::ProcessResult too_big =
      Support::RunGuest(Descriptor(Support::GuestPath("riivolution.iso")), "jit");
  EXPECT_EQ(too_big.exit_code, 1) << too_big.output << too_big.errors;
  EXPECT_NE(too_big.output.find("The disc's own greeting"), std::string::npos);

  // The description breaks off inside a tag and can't be parsed, yet the disc still boots, without
  // its patches.
  m_folder.Write("mod.xml", "<wiidisc version=\"1\"><patch");
  const Support::ProcessResult unreadable =
      Support::RunGuest(Descriptor(Support::GuestPath("riivolution.iso")), "jit");
  EXPECT_EQ(unreadable.exit_code, 1);
  EXPECT_NE(unreadable.output.find("The disc's own greeting"), std::string::npos);
}
}  // namespace
