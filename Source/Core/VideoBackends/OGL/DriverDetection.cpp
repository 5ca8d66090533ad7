/*
 * Picks a vendor from the vendor, renderer and version strings, then lets a helper for that vendor
 * read the driver, hardware family and version number out of them. Each helper packs the version
 * into one double on a scale of its own, so versions compare only within the same driver. A string
 * that does not have the expected shape stops the scan early, and the parts not reached keep their
 * initial values. DetectDriver needs a current context and passes the result on to the driver bug
 * table.
 */
#include "VideoBackends/OGL/DriverDetection.h"

#include <cstdio>

#include "Common/GL/GLExtensions.h"
#include "Common/GL/GLHelpers.h"
#include "Common/Logging/Log.h"

namespace OGL
{
namespace
{
void IdentifyNVIDIA(DriverInfo& info, const std::string& version)
{
  // Tegra counts as a vendor of its own, and its version is left unset.
  if (info.device_name == "NVIDIA Tegra")
  {
    info.vendor = DriverVendor::Tegra;
    return;
  }

  int major = 0, minor = 0;
  std::sscanf(version.c_str(), "%*d.%*d.%*d NVIDIA %d.%d", &major, &minor);
  info.vendor = DriverVendor::NVIDIA;
  // "4.6.0 NVIDIA 535.54" gives 535 * 100 + 54 = 53554.
  info.version = major * 100.0 + minor;
}

void IdentifyMesa(DriverInfo& info, const std::string& vendor, const std::string& version)
{
  const std::string& renderer = info.device_name;
  info.vendor = DriverVendor::Mesa;
  if (vendor == "nouveau")
  {
    info.driver = DriverKind::Nouveau;
  }
  else if (vendor == "Intel Open Source Technology Center")
  {
    info.driver = DriverKind::MesaIntel;
    // The family is known just for these two generations; other Intel chips keep the default.
    if (renderer.contains("Sandybridge"))
      info.family = DriverFamily::SandyBridge;
    else if (renderer.contains("Ivybridge"))
      info.family = DriverFamily::IvyBridge;
  }
  else if (renderer.contains("AMD") || renderer.contains("ATI"))
  {
    info.driver = DriverKind::MesaRadeon;
  }

  int major = 0, minor = 0, release = 0;
  std::sscanf(version.c_str(), "%*s (Core Profile) Mesa %d.%d.%d", &major, &minor, &release);
  // "4.5 (Core Profile) Mesa 20.1.3" gives 2000 + 10 + 3 = 2013. When the release is absent it
  // counts as zero.
  info.version = major * 100.0 + minor * 10.0 + release;
}

void IdentifyIntel(DriverInfo& info, const std::string& version)
{
  info.vendor = DriverVendor::Intel;

  int model = 0;
  // "Intel HD Graphics 4000" reads as 4000. Without a number in that place the model stays 0 and
  // matches no family.
  std::sscanf(info.device_name.c_str(), "Intel HD Graphics %d", &model);
  if (model == 2000 || model == 3000)
    info.family = DriverFamily::SandyBridge;
  else if (model == 2500 || model == 4000)
    info.family = DriverFamily::IvyBridge;

  int system = 0, runtime = 0, branch = 0, build = 0;
  std::sscanf(version.c_str(), "%*d.%*d.0 - Build %d.%d.%d.%d", &system, &runtime, &branch, &build);
  // "4.3.0 - Build 10.18.14.4264" gives 101814.4264: two decimal places each for runtime and
  // branch, and the build as the fraction. The arithmetic is in double from the first factor on,
  // so the integers cannot overflow.
  info.version = (((system * 100.0 + runtime) * 100 + branch) * 10000 + build) / 10000;
}

// The version string says nothing, but the fourth release brought an extension.
void IdentifyMali(DriverInfo& info)
{
  info.vendor = DriverVendor::ARM;
  info.driver = DriverKind::ARM;
  info.version = GLExtensions::Supports("GL_EXT_shader_pixel_local_storage") ? 400 : 300;
}

void IdentifyQualcomm(DriverInfo& info, const std::string& version)
{
  info.vendor = DriverVendor::Qualcomm;
  info.driver = DriverKind::Qualcomm;
  std::sscanf(version.c_str(), "OpenGL ES %*g V@%lg", &info.version);
}

void IdentifyImagination(DriverInfo& info, const std::string& version)
{
  constexpr int CHANGE_SCALE = 10'000'000;

  int major = 0, minor = 0, change = 0;
  std::sscanf(version.c_str(), "OpenGL ES %*g build %d.%d@%d", &major, &minor, &change);
  info.vendor = DriverVendor::Imagination;
  info.driver = DriverKind::Imagination;
  info.version = major * 100.0 + minor;
  // The change number becomes the fraction: "build 1.9@4850625" gives 109.4850625. At the scale or
  // above it would carry into the minor version, so it is logged and left out.
  if (change < CHANGE_SCALE)
    info.version += double(change) / CHANGE_SCALE;
  else
    LOG_ERROR(Video, "Version changeID overflow - change:{} scale:{}", change, CHANGE_SCALE);
}
}  // namespace

DriverInfo IdentifyDriver(const std::string& vendor, const std::string& renderer,
                          const std::string& version)
{
  DriverInfo info = {.device_name = renderer};
  // The order matters. Mesa's Intel driver also has "Intel" in its vendor string, so the version
  // string is searched for Mesa before the vendor is searched for Intel.
  if (vendor == "NVIDIA Corporation")
    IdentifyNVIDIA(info, version);
  else if (vendor == "ATI Technologies Inc." || vendor == "Advanced Micro Devices, Inc.")
    info.vendor = DriverVendor::ATI;
  else if (version.contains("Mesa"))
    IdentifyMesa(info, vendor, version);
  else if (vendor.contains("Intel"))
    IdentifyIntel(info, version);
  else if (vendor == "ARM" || vendor.contains("limadriver"))
    IdentifyMali(info);
  else if (vendor == "Qualcomm")
    IdentifyQualcomm(info, version);
  else if (vendor == "Imagination Technologies")
    IdentifyImagination(info, version);
  else if (vendor == "Vivante Corporation")
    info.vendor = DriverVendor::Vivante;
  // An unrecognized vendor returns with the device name alone filled in.
  return info;
}

void DetectDriver()
{
  const auto read = [](GLenum name) { return std::string(GLHelpers::GetString(name)); };
  DriverInfo info = IdentifyDriver(read(GL_VENDOR), read(GL_RENDERER), read(GL_VERSION));
  InitDriverInfo(DriverAPI::OpenGL, info.vendor, info.driver, info.version, info.family,
                 std::move(info.device_name));
}
}  // namespace OGL
