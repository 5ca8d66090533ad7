// Paths within the Wii's flash file system, and the escaping that turns its file names into names
// that any host accepts.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Common/CommonTypes.h"

// The host folder that a path is built under. Without one, the path is the guest's own.
enum class NandRoot
{
  Configured,
  Session,
  Banners,
};

// Without a final slash.
std::string NandRootPath(NandRoot root);

std::string NandTitlePath(u64 title_id, std::optional<NandRoot> root = {});
std::string NandTitleContentPath(u64 title_id, std::optional<NandRoot> root = {});
std::string NandTitleDataPath(u64 title_id, std::optional<NandRoot> root = {});
std::string NandTitleMetadataFile(u64 title_id, std::optional<NandRoot> root = {});
std::string NandTicketFile(u64 title_id, std::optional<NandRoot> root = {});
std::string NandTicketFileV1(u64 title_id, std::optional<NandRoot> root = {});
std::string NandImportTitlePath(u64 title_id, std::optional<NandRoot> root = {});
std::string NandMiiDatabaseFile(std::optional<NandRoot> root = {});

std::string EscapeNandFileName(std::string_view name);
std::string EscapeNandPath(std::string_view path);
std::string UnescapeNandFileName(std::string_view name);
