// Settings of the network adapters, the emulated network services and netplay.

#pragma once

#include "Core/Config/DefineSetting.h"

namespace Config::Core
{
// This block declares no SECTION: it uses the one that DefineSetting.h puts in Config::Core, so
// these keys are stored under "Core" and not under "Network".
DEFINE_SETTING(std::string, BBA_MAC, "");
// The loopback address, so by default the other end is a program on the same machine.
DEFINE_SETTING(std::string, BBA_XLINK_IP, "127.0.0.1");
DEFINE_SETTING(bool, BBA_XLINK_CHAT_OSD, true);
// A public resolver, so by default these lookups go outside the local network.
DEFINE_SETTING(std::string, BBA_BUILTIN_DNS, "9.9.9.9");
DEFINE_SETTING(std::string, BBA_BUILTIN_IP, "");
// This path and the modem's differ, so that the two devices do not meet at one endpoint by
// default.
DEFINE_SETTING(std::string, BBA_TAPSERVER_DESTINATION, "/tmp/corvane-tap");
DEFINE_SETTING(std::string, MODEM_TAPSERVER_DESTINATION, "/tmp/corvane-modem-tap");

// Comma-separated rules "guest range=host range description", which bring an arcade's network onto
// one host.
DEFINE_SETTING(std::string, TriforceIPRedirections,
               "192.168.29.150:5000-5008=127.0.0.1:5000-5008 MarioKart Seat #1 Static,"
               "192.168.29.151:5000-5008=127.0.0.1:5010-5018 MarioKart Seat #2 Static,"
               "192.168.29.152:5000-5008=127.0.0.1:5020-5028 MarioKart Seat #3 Static,"
               "192.168.29.153:5000-5008=127.0.0.1:5030-5038 MarioKart Seat #4 Static,"
               "192.168.29.150=127.0.0.1:50000-50999 MarioKart Seat #1 Ephemeral,"
               "192.168.29.151=127.0.0.1:51000-51999 MarioKart Seat #2 Ephemeral,"
               "192.168.29.152=127.0.0.1:52000-52999 MarioKart Seat #3 Ephemeral,"
               "192.168.29.153=127.0.0.1:53000-53999 MarioKart Seat #4 Ephemeral,"
               "192.168.29.104-107=127.0.0.1 MarioKart namcam2,"
               "192.168.11.0/24=127.0.0.1 CyCraft,"
               "192.168.13.0/24=127.0.0.1 The Key of Avalon,"
               "192.168.150.0/24=127.0.0.1 ALL.Net");
}  // namespace Config::Core

namespace Config::Network
{
// From here on the keys go to a section of their own, although the adapter settings above also
// concern the network.
inline constexpr Section SECTION{ConfigSystem::Main, "Network"};

// The only one of the SSL flags here that is on by default; the four dumps have to be asked for.
DEFINE_SETTING(bool, SSLVerifyCertificates, true);
DEFINE_SETTING(bool, SSLDumpRead, false);
DEFINE_SETTING(bool, SSLDumpWrite, false);
DEFINE_SETTING(bool, SSLDumpRootCA, false);
DEFINE_SETTING(bool, SSLDumpPeerCert, false);
DEFINE_SETTING(bool, DumpBBA, false);
DEFINE_SETTING(bool, DumpAsPCAP, false);
DEFINE_SETTING(s32, NetworkTimeout, 190);
}  // namespace Config::Network

namespace Config::NetPlay
{
inline constexpr Section SECTION{ConfigSystem::Main, "NetPlay"};

// "golf" selects golf mode, any other text a fixed delay.
DEFINE_SETTING(std::string, NetworkMode, "fixeddelay");
DEFINE_SETTING(bool, GolfModeOverlay, true);
DEFINE_SETTING(bool, StrictSettingsSync, false);
DEFINE_SETTING(bool, SyncSaves, true);
DEFINE_SETTING(bool, SyncAllWiiSaves, false);
DEFINE_SETTING(bool, WriteSaveData, true);
DEFINE_SETTING(bool, SyncCodes, true);
DEFINE_SETTING(bool, HideRemoteGBAs, false);

// Separate from the number below, so that the limit can be switched off without losing its value.
// The default of 3000 kilobits is 375 kilobytes a second.
DEFINE_SETTING(bool, EnableChunkedUploadLimit, false);
// In kilobits a second.
DEFINE_SETTING(u32, ChunkedUploadLimit, 3000);
DEFINE_SETTING(bool, EnableQoS, true);

// IndexServer has a default that is not empty, so its presence cannot tell whether the index is
// wanted. This flag does.
DEFINE_SETTING(bool, UseIndex, false);
DEFINE_SETTING(std::string, IndexServer, "https://lobby.corvane.invalid");
DEFINE_SETTING(std::string, IndexName, "");
DEFINE_SETTING(std::string, IndexRegion, "");
DEFINE_SETTING(std::string, IndexPassword, "");
}  // namespace Config::NetPlay
