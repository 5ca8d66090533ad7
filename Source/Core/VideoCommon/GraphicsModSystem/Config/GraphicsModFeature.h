// What a mod does to a group: the action's name and its data, which the action reads itself.

#pragma once

#include <string>

#include <picojson.h>

struct GraphicsModFeatureConfig
{
  std::string group;
  std::string action;
  // Kept as read, of any type; null when absent.
  picojson::value action_data;

  // Logs the reason and answers false at the first fault.
  bool ReadFromJson(const picojson::object& object);
};
