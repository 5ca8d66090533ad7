/*
 * Provides the three steps of changing an INI file in place: LoadIniForUpdate decides whether the
 * file may be rewritten, UpdateIniKey edits the document in memory, and SaveUpdatedIni writes it
 * out.
 */
#include "Core/ConfigLoaders/IniUpdate.h"

#include "Common/FileUtil.h"
#include "Common/Logging/Log.h"

std::optional<IniDocument> LoadIniForUpdate(const std::string& path)
{
  IniDocument document;
  // Tested first, because a failed Load alone would not tell a file that may be created from one
  // whose contents would be lost.
  if (File::IsMissing(path))
    return document;
  if (!document.Load(path))
  {
    LOG_ERROR(COMMON, "Not saving settings to {}, which exists but cannot be read", path);
    return std::nullopt;
  }
  if (!document.IsFullyUnderstood())
  {
    LOG_ERROR(COMMON, "Not saving settings to {}, which holds text that was not understood", path);
    return std::nullopt;
  }
  return document;
}

void UpdateIniKey(IniDocument& document, const std::string& section, const std::string& key,
                  const std::optional<std::string>& text)
{
  if (text)
    document.GetOrCreateSection(section)->Set(key, *text);
  else
    document.DeleteKey(section, key);
}

void SaveUpdatedIni(const IniDocument& document, const std::string& path)
{
  if (!File::CreateFullPath(path) || !document.Save(path))
    LOG_ERROR(COMMON, "Failed to save settings to {}", path);
}
