// The runner's options. Those that config.ini also has overrule it.

#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace lumenforge
{
// An empty text stands for an option that was not given.
struct RunnerOptions
{
  std::string game;
  std::string module;
  std::string user_dir;
  std::string title;
  std::string load_state;
  std::string core;
  std::string graphics;
  std::string audio;
  std::vector<std::string> controllers;
  // Netplay: host, or join the host of that name or address.
  bool netplay_host = false;
  std::string netplay_join;
  int netplay_port = 0;
  std::string nickname;
  std::string buffer;
  bool mute = false;
  bool headless = false;
  bool allow_interpreter = false;
  bool help = false;
};

extern const std::string_view USAGE;

std::expected<RunnerOptions, std::string> ParseCommandLine(std::span<const std::string> arguments);
}  // namespace lumenforge
