#include "Common/NandPaths.h"

#include <charconv>

#include <fmt/core.h>

#include "Common/EnumMap.h"
#include "Common/Text/StringUtil.h"
#include "Common/UserPaths.h"

namespace
{
// An escaped byte is two hexadecimal digits between two of these.
constexpr std::string_view ESCAPE_MARK = "__";
constexpr std::size_t ESCAPE_DIGITS = 2;
constexpr std::size_t ESCAPE_LENGTH = ESCAPE_DIGITS + 2 * ESCAPE_MARK.size();

std::string Escaped(u8 byte)
{
  return fmt::format("{0}{1:02x}{0}", ESCAPE_MARK, byte);
}

bool IsRefusedByHosts(u8 byte)
{
  return byte < ' ' || std::string_view("\"*/:<>?\\|\x7F").contains(char(byte));
}

// One digit is enough, although we always write two.
std::optional<u8> ParseEscape(std::string_view text)
{
  if (text.size() != ESCAPE_LENGTH || !text.ends_with(ESCAPE_MARK))
    return std::nullopt;
  const char* const digits = text.data() + ESCAPE_MARK.size();
  u8 byte;
  if (std::from_chars(digits, digits + ESCAPE_DIGITS, byte, 16).ec != std::errc())
    return std::nullopt;
  return byte;
}

std::string Prefix(std::optional<NandRoot> root)
{
  return root ? NandRootPath(*root) : "";
}

std::string PathByTitle(const char* folder, u64 title_id, std::optional<NandRoot> root)
{
  return fmt::format("{}/{}/{:08x}/{:08x}", Prefix(root), folder, title_id >> 32, u32(title_id));
}
}  // namespace

std::string NandRootPath(NandRoot root)
{
  constexpr Common::EnumMap<UserPathIndex, NandRoot::Banners> FOLDERS = {
      UserPathIndex::WiiRootDir, UserPathIndex::SessionWiiRootDir, UserPathIndex::WiiBannersDir};
  std::string path = File::GetUserPath(FOLDERS[root]);
  StripTrailingChar(path, '/');
  return path;
}

std::string NandTitlePath(u64 title_id, std::optional<NandRoot> root)
{
  return PathByTitle("title", title_id, root);
}

std::string NandTitleContentPath(u64 title_id, std::optional<NandRoot> root)
{
  return NandTitlePath(title_id, root) + "/content";
}

std::string NandTitleDataPath(u64 title_id, std::optional<NandRoot> root)
{
  return NandTitlePath(title_id, root) + "/data";
}

std::string NandTitleMetadataFile(u64 title_id, std::optional<NandRoot> root)
{
  return NandTitleContentPath(title_id, root) + "/title.tmd";
}

std::string NandTicketFile(u64 title_id, std::optional<NandRoot> root)
{
  return PathByTitle("ticket", title_id, root) + ".tik";
}

std::string NandTicketFileV1(u64 title_id, std::optional<NandRoot> root)
{
  return PathByTitle("ticket", title_id, root) + ".tv1";
}

std::string NandImportTitlePath(u64 title_id, std::optional<NandRoot> root)
{
  return PathByTitle("import", title_id, root);
}

std::string NandMiiDatabaseFile(std::optional<NandRoot> root)
{
  return Prefix(root) + "/shared2/menu/FaceLib/RFL_DB.dat";
}

std::string EscapeNandFileName(std::string_view name)
{
  // "." and ".." would lead out of the folder.
  if (name.find_first_not_of('.') == std::string_view::npos)
    return ReplaceAll(std::string(name), ".", Escaped('.'));

  std::string escaped;
  for (const char c : ReplaceAll(std::string(name), ESCAPE_MARK, Escaped('_') + Escaped('_')))
  {
    if (IsRefusedByHosts(c))
      escaped += Escaped(c);
    else
      escaped += c;
  }
  return escaped;
}

std::string EscapeNandPath(std::string_view path)
{
  std::string escaped;
  for (const std::string& name : SplitString(path, '/'))
    escaped += EscapeNandFileName(name) + '/';
  StripTrailingChar(escaped, '/');
  return escaped;
}

std::string UnescapeNandFileName(std::string_view name)
{
  std::string text(name);
  for (std::size_t i = text.find(ESCAPE_MARK); i != std::string::npos;
       i = text.find(ESCAPE_MARK, i + 1))
  {
    if (const std::optional<u8> byte = ParseEscape(text.substr(i, ESCAPE_LENGTH)))
      text.replace(i, ESCAPE_LENGTH, 1, char(*byte));
  }
  return text;
}
