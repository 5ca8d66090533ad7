// Generates GCPadNew.ini, from which the emulated controllers take their bindings.

#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <vector>

enum class ControllerLayout
{
  Auto,
  Standard,
  // The letters on the face buttons are mirrored: A lies east and B south.
  Nintendo,
  Keyboard,
};

constexpr std::array<std::string_view, 4> CONTROLLER_LAYOUT_NAMES = {"auto", "standard", "nintendo",
                                                                     "keyboard"};

constexpr std::string_view ControllerLayoutName(ControllerLayout layout)
{
  return CONTROLLER_LAYOUT_NAMES[size_t(layout)];
}

constexpr std::string_view CONTROLLER_PROFILE_NAME = "GCPadNew.ini";
constexpr std::string_view KEYBOARD_DEVICE = "DInput/0/Keyboard Mouse";
constexpr size_t MAX_CONTROLLERS = 4;

// The layout that a device's name suggests; never Auto.
ControllerLayout ClassifyGamepadName(std::string_view device);

std::string GetControllerProfilePath(std::string_view user_directory);
bool ControllerProfileExists(std::string_view user_directory);

// The device of each port; empty where the profile names none.
std::array<std::string, MAX_CONTROLLERS>
ReadControllerProfilePorts(std::string_view user_directory);
std::vector<std::string> ReadControllerProfileDevices(std::string_view user_directory);

// One device a port. Both give a summary of what was mapped, or why nothing was written.
std::expected<std::string, std::string> WriteControllerProfile(std::string_view user_directory,
                                                               std::span<const std::string> devices,
                                                               ControllerLayout layout);
std::expected<std::string, std::string> WriteControllerProfileFor(std::string_view user_directory,
                                                                  const std::string& device,
                                                                  ControllerLayout layout);
