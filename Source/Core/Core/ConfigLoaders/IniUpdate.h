// Writing settings into an INI file whose other contents must survive.

#pragma once

#include <optional>
#include <string>

#include "Common/IniDocument.h"

// Reads a file that is about to be rewritten. A missing file counts as empty; one that exists but
// cannot be read, or holds text that was not understood, is logged and gives nothing, since
// rewriting it would lose its contents.
std::optional<IniDocument> LoadIniForUpdate(const std::string& path);
// Sets the key, or deletes it when there is no text.
void UpdateIniKey(IniDocument& document, const std::string& section, const std::string& key,
                  const std::optional<std::string>& text);
void SaveUpdatedIni(const IniDocument& document, const std::string& path);
