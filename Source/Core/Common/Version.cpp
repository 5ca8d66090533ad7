#include "Common/Version.h"

const std::string& GetVersionNumber()
{
  static const std::string text = "2606.0";
  return text;
}

const std::string& GetProductVersionString()
{
  static const std::string text = "Corvane " + GetVersionNumber();
  return text;
}

const std::string& GetVersionDescription()
{
  static const std::string text = GetVersionNumber() + " (no further info)";
  return text;
}

const std::string& GetVersionWithPlatform()
{
  static const std::string text = GetVersionNumber() + " " PLATFORM_NAME;
  return text;
}

const std::string& GetBranchName()
{
  static const std::string text = "master";
  return text;
}

const std::string& GetDistributorName()
{
  static const std::string text = "Lumenforge";
  return text;
}

const std::string& GetUpdateTrack()
{
  static const std::string text;
  return text;
}
