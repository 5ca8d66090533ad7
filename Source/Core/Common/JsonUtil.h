// Reading JSON files.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <picojson.h>

// The parser throws on a number beyond a double's range; here that is one more parse error.
bool ParseJson(std::string_view text, picojson::value* value, std::string* error);

// When the file cannot be read, neither output is touched; otherwise `error` is the parser's
// message, empty on success.
bool ReadJsonFile(std::string_view path, picojson::value* value, std::string* error);

// Nothing when the member is missing or is not a string.
std::optional<std::string> JsonObjectGetString(const picojson::object& object,
                                               const std::string& key);
