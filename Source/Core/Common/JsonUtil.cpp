/*
 * Parses JSON text with picojson and reports failure as a bool with a message.
 */
#include "Common/JsonUtil.h"

#include <stdexcept>

#include "Common/FileUtil.h"

bool ReadJsonFile(std::string_view path, picojson::value* value, std::string* error)
{
  std::string text;
  if (!File::ReadFileToString(path, text))
    return false;
  return ParseJson(text, value, error);
}

bool ParseJson(std::string_view text, picojson::value* value, std::string* error)
{
  // The parser writes a message only on failure, so an old one left here would turn success into
  // false.
  error->clear();
  try
  {
    picojson::parse(*value, text.data(), text.data() + text.size(), error);
  }
  catch (const std::overflow_error&)
  {
    *error = "a number is out of range";
  }
  return error->empty();
}

std::optional<std::string> JsonObjectGetString(const picojson::object& object,
                                               const std::string& key)
{
  const auto member = object.find(key);
  // The type is tested first because get() fails on a mismatch.
  if (member == object.end() || !member->second.is<std::string>())
    return std::nullopt;
  return member->second.get<std::string>();
}
