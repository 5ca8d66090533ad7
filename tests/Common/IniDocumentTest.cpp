/*
 * Checks how INI text is read, merged, edited and written back. The fixture loads text through a
 * real file into one shared document, and comparing the saved text shows names, order and dropped
 * lines together. A plain Load replaces what the document held, so the cases of a table don't
 * affect one another.
 */
#include "Common/IniDocument.h"

#include <gmock/gmock.h>

#include "Common/FileUtil.h"
#include "Common/Text/StringUtil.h"
#include "Support/ScratchFolder.h"
#include "fmt/format.h"

using testing::ElementsAre;

namespace
{
class Ini : public testing::Test
{
protected:
  void Load(std::string_view text, bool keep_current_data = false)
  {
    ASSERT_TRUE(m_ini.Load(m_folder.Write("in.ini", text), keep_current_data));
  }

  // Returns the saved text with plain \n line ends, so the expectations hold whichever ends were
  // written. It also checks that no "ä.ini.xxx" stays beside the result.
  std::string Saved()
  {
    EXPECT_TRUE(m_ini.Save(m_folder.Path("ä.ini")));
    EXPECT_FALSE(File::Exists(m_folder.Path("ä.ini.xxx")));
    return ReplaceAll(m_folder.Read("ä.ini"), "\r\n", "\n");
  }

  Support::ScratchFolder m_folder;
  IniDocument m_ini;
};

TEST_F(Ini, LoadingAndSavingNormalises)
{
  // Text before the first section and empty sections are dropped. Names match in either case and
  // keep their first spelling and place, so "FOO = 3" changes Foo. One pair of quotes is removed,
  // but not the spaces inside. Lines starting with signs such as $ keep a section as raw text.
  const std::pair<const char*, const char*> cases[] = {
      {"\xEF\xBB\xBF[A]\r\nk=v\r\n\r\n", "[A]\nk = v\n"},
      {"lost = 1\n[Core]\nFoo=1\nb=2\n[X]\n[core]\nFOO = 3", "[Core]\nFoo = 3\nb = 2\n"},
      {"[A]] junk\n[broken\nq = \" a=b \"\ne = \"\"\n= 5\n", "[A]\nq =  a=b \ne = \n = 5\n"},
      {"[A]\n$x=1\n*y=2\n+z=3\n#c=4\n=\n  plain \n", "[A]\n$x=1\n*y=2\n+z=3\n#c=4\n=\n  plain \n"},
      {"[A]\nraw\nk=v\n", "[A]\nk = v\n"},
  };
  for (const auto& [text, expected] : cases)
  {
    Load(text);
    EXPECT_EQ(Saved(), expected);
  }
}

TEST_F(Ini, LaterFilesMergeAndKeysCanBeEdited)
{
  Load("[A]\nx=1\ny=2\nz=3\n");
  Load("[a]\nY=4\n[B]\nw=5\n", true);
  IniDocument::Section& section = *m_ini.GetOrCreateSection("a");
  EXPECT_TRUE(m_ini.DeleteKey("A", "X"));
  EXPECT_FALSE(m_ini.DeleteKey("C", "x"));
  // A deleted key that is set again goes to the end, after z.
  section.Set("x", "6");
  EXPECT_EQ(Saved(), "[A]\ny = 4\nz = 3\nx = 6\n[B]\nw = 5\n");

  std::string value = "untouched";
  EXPECT_FALSE(section.Get("missing", &value));
  EXPECT_EQ(value, "untouched");
  // With a default given, a missing key counts as success and the default is stored.
  EXPECT_TRUE(section.Get("missing", &value, ""));
  EXPECT_EQ(value, "");
}

TEST_F(Ini, RawLinesComeWithOrWithoutComments)
{
  Load("[Codes]\n abc # note\n  # whole\n$Name\n");
  std::vector<std::string> lines;
  EXPECT_TRUE(m_ini.GetLines("codes", &lines, true));
  EXPECT_THAT(lines, ElementsAre("abc", "$Name"));
  EXPECT_TRUE(m_ini.GetLines("codes", &lines, false));
  EXPECT_THAT(lines, ElementsAre("abc # note", "# whole", "$Name"));
  EXPECT_FALSE(m_ini.GetLines("other", &lines));
  // A missing section also empties the list left by the call before.
  EXPECT_TRUE(lines.empty());
}

TEST_F(Ini, TextOutsideEverySectionIsReportedAsNotUnderstood)
{
  // Comments and blank lines may come before the first section. A broken header is reported even
  // after a valid one, but other text inside a section isn't.
  const std::pair<const char*, bool> cases[] = {
      {"# a comment\n\n  \n[A]\nk = v\n", true},
      {"\xEF\xBB\xBF[A]\nanything at all\n", true},
      {"x[GCPad1]\nButtons/A = X\n", false},
      {"[A]\nk = v\n[broken\nj = w\n", false},
  };
  for (const auto& [text, understood] : cases)
  {
    Load(text);
    EXPECT_EQ(m_ini.IsFullyUnderstood(), understood) << text;
  }
}

TEST_F(Ini, ManySectionsAndKeysAreFoundInTheirOwnSpelling)
{
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += fmt::format("[Section{}]\nKey{} = {}\nOther = x\n", i, i, i);
  Load(text);
  const IniDocument copy = m_ini;
  // Clearing the original shows that the copy holds its own text and lookup data.
  m_ini = IniDocument();
  ASSERT_EQ(copy.GetSections().size(), 20000u);
  EXPECT_EQ(*copy.GetSection("SECTION19999")->Find("key19999"), "19999");
  EXPECT_EQ(copy.GetSection("section7")->GetName(), "Section7");
  IniDocument::Section& section = *m_ini.GetOrCreateSection("A");
  section.Set("One", "1");
  section.Set("Two", "2");
  section.Set("Three", "3");
  EXPECT_TRUE(section.Delete("one"));
  // Deleting One moves the later keys up, so finding Three and Two afterwards shows that lookups
  // follow the move.
  section.Set("THREE", "4");
  EXPECT_EQ(*section.Find("two"), "2");
  EXPECT_EQ(Saved(), "[A]\nTwo = 2\nThree = 4\n");
}

TEST_F(Ini, FilesLargerThanAnySettingsFileAreNotRead)
{
  Load("[A]\nk = v\n");
  // The header line puts this four bytes over the limit.
  const std::string large = "[A]\n" + std::string(IniDocument::LARGEST_FILE, '#');
  EXPECT_FALSE(m_ini.Load(m_folder.Write("large.ini", large)));
  EXPECT_TRUE(m_ini.GetSections().empty());
}

TEST_F(Ini, UnusablePathsFail)
{
  Load("[A]\nk=v\n");
  EXPECT_FALSE(m_ini.Save(m_folder.Path("no folder/a.ini")));
  // A folder can't be read as a file. Keeping the current data saves the old section here, while
  // the plain Load below clears it although it fails.
  EXPECT_FALSE(m_ini.Load(m_folder.Path(), true));
  EXPECT_EQ(m_ini.GetSections().size(), 1u);
  EXPECT_FALSE(m_ini.Load(m_folder.Path("missing.ini")));
  EXPECT_TRUE(m_ini.GetSections().empty());
}
}  // namespace
