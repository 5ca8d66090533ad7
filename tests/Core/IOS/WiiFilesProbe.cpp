// Runs one operation of the Wii's file code on files that a test made with other tools, or makes
// files for them to check:
//   sd-pack USER [BYTES]           packs USER's SD folder into its image
//   sd-unpack USER                 unpacks USER's SD image into its folder
//   sd-blank MIB IMAGE             writes a blank SD image
//   vff-write NAND IMAGE NAME FILE writes a host file into a file of a VFF image in the NAND
//   vff-read NAND IMAGE NAME SIZE FILE
//   capture PCAP FILE              records FILE's bytes sent on a loopback TCP connection, in
//   pieces
//                                  and at once, the peer's answer, and a UDP datagram
// The exit code is 0 on success.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <SFML/Network.hpp>

#include "Common/FatFsUtil.h"
#include "Common/FileUtil.h"
#include "Common/SDCardUtil.h"
#include "Common/UserPaths.h"
#include "Core/IOS/FS/HostFileSystem.h"
#include "Core/IOS/Network/KD/VFF/VFFUtil.h"
#include "Core/IOS/Network/NetworkCaptureLogger.h"

namespace
{
std::vector<u8> ReadHostFile(const std::string& path)
{
  std::string text;
  File::ReadFileToString(path, text);
  return {text.begin(), text.end()};
}

// SFML keeps the host handle to itself.
template <typename Socket>
struct OpenSocket : Socket
{
  std::intptr_t Handle() const { return std::intptr_t(Socket::getHandle()); }
};

int Capture(const std::string& pcap, const std::vector<u8>& data)
{
  sf::TcpListener listener;
  OpenSocket<sf::TcpSocket> client;
  OpenSocket<sf::TcpSocket> server;
  OpenSocket<sf::UdpSocket> datagrams;
  if (listener.listen(sf::Socket::AnyPort, sf::IpAddress::LocalHost) != sf::Socket::Done ||
      client.connect(sf::IpAddress::LocalHost, listener.getLocalPort()) != sf::Socket::Done ||
      listener.accept(server) != sf::Socket::Done ||
      datagrams.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost) != sf::Socket::Done)
  {
    return 1;
  }
  Core::PCAPNetworkCaptureLogger logger(pcap);
  logger.OnSocketCreated(client.Handle());
  const std::span<const u8> bytes(data);
  const size_t third = bytes.size() / 3;
  logger.RecordWrite(bytes.first(third), client.Handle(), std::nullopt);
  logger.RecordWrite(bytes.subspan(third), client.Handle(), std::nullopt);
  const std::string answer = "the peer's answer";
  logger.RecordRead(std::span(reinterpret_cast<const u8*>(answer.data()), answer.size()),
                    client.Handle(), std::nullopt);
  const Common::IPv4Endpoint peer{{127, 0, 0, 1}, 9};
  logger.RecordWrite(bytes.first(std::min<size_t>(bytes.size(), 512)), datagrams.Handle(), peer);
  return 0;
}

int Run(const std::vector<std::string>& words)
{
  const std::string& command = words[0];
  if (command == "sd-pack" && words.size() >= 2)
  {
    File::SetUserPath(UserPathIndex::RootDir, words[1]);
    return Common::SyncSDFolderToImage({}, true, words.size() > 2 ? std::stoull(words[2]) : 0) ? 0
                                                                                               : 1;
  }
  if (command == "sd-unpack" && words.size() == 2)
  {
    File::SetUserPath(UserPathIndex::RootDir, words[1]);
    return Common::SyncSDImageToFolder({}) ? 0 : 1;
  }
  if (command == "sd-blank" && words.size() == 3)
    return Common::CreateSDCardImage(std::stoull(words[1]), words[2]) ? 0 : 1;

  if (command.starts_with("vff-") && words.size() >= 5)
  {
    IOS::HLE::FS::HostFileSystem fs(words[1]);
    if (command == "vff-write")
    {
      const std::vector<u8> data = ReadHostFile(words[4]);
      return IOS::HLE::NWC24::WriteToVFF(words[2], words[3], fs, data) == 0 ? 0 : 1;
    }
    if (command == "vff-read" && words.size() == 6)
    {
      std::vector<u8> data(std::stoull(words[4]));
      if (IOS::HLE::NWC24::ReadFromVFF(words[2], words[3], fs, data) != 0)
        return 1;
      return File::WriteFileAtomically(words[5], data) ? 0 : 1;
    }
  }
  if (command == "capture" && words.size() == 3)
    return Capture(words[1], ReadHostFile(words[2]));
  std::fprintf(stderr, "unknown command\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2)
    return 2;
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
