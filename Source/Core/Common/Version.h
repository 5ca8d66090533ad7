// The texts by which this build is known to save states, shader caches and netplay peers.

#pragma once

#include <string>

const std::string& GetProductVersionString();
const std::string& GetVersionNumber();
const std::string& GetVersionDescription();
const std::string& GetVersionWithPlatform();
const std::string& GetBranchName();
const std::string& GetDistributorName();
const std::string& GetUpdateTrack();
