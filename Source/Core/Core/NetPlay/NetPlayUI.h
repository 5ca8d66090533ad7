// What the netplay client and server tell the user interface, and how a client reaches its host.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/CommonTypes.h"
#include "Common/TraversalCallbacks.h"
#include "Core/NetPlay/NetPlayProto.h"

// A declaration is enough for BootGame's signature, but code that calls or implements BootGame
// needs the full type, because destroying its unique_ptr deletes the object.
struct BootSessionData;
struct _ENetAddress;

namespace UICommon
{
class GameFile;
}

namespace NetPlay
{
// Everything except the destructor is pure virtual, so an implementation has to override even the
// notifications it has no use for before it can be created.
class NetPlayUI
{
public:
  virtual ~NetPlayUI() = default;

  // The unique_ptr is passed by value, so ownership of the boot data leaves the caller with this
  // call.
  virtual void BootGame(const std::string& path, std::unique_ptr<BootSessionData> boot_data) = 0;
  virtual void StopGame() = 0;
  virtual bool IsHosting() const = 0;

  virtual void Update() = 0;
  virtual void AppendChat(const std::string& line) = 0;

  // Identifiers and names arrive by reference; an implementation that keeps them past the call, or
  // hands them to another thread, must copy them.
  virtual void OnGameChanged(const SyncIdentifier& identifier, const std::string& name) = 0;
  virtual void OnGBAConfigChanged(int pad, const GBASlotConfig& config) = 0;
  virtual void OnGameStarted() = 0;
  virtual void OnGameStopped() = 0;
  virtual void OnPeerStop() = 0;
  virtual void OnPlayerConnect(const std::string& name) = 0;
  virtual void OnPlayerDisconnect(const std::string& name) = 0;
  virtual void OnPadBufferChanged(u32 buffer) = 0;
  virtual void OnHostInputAuthorityChanged(bool enabled) = 0;
  virtual void OnDesync(u32 frame, const std::string& player) = 0;
  virtual void OnConnectionLost() = 0;
  virtual void OnConnectionError(const std::string& message) = 0;
  // The error here and the state below are both bare u32 values, so the compiler does not notice
  // when one is passed for the other.
  virtual void OnTraversalError(u32 error) = 0;
  virtual void OnTraversalStateChanged(u32 state) = 0;
  virtual void OnGameStartAborted() = 0;
  virtual void OnGolferChanged(bool is_golfer, const std::string& golfer_name) = 0;
  virtual void OnTtlDetermined(u8 ttl) = 0;

  virtual bool IsRecording() = 0;
  // Writes how the local game file compares with the identifier.
  virtual std::shared_ptr<const UICommon::GameFile> FindGameFile(const SyncIdentifier& identifier,
                                                                 u8* status) = 0;
  // The title is a view into the caller's text and need not end in a null character; copy it to
  // keep it.
  virtual std::string FindGBARomPath(const std::array<u8, 20>& hash, std::string_view title,
                                     int device_number) = 0;

  virtual void ShowGameDigestDialog(const std::string& title) = 0;
  virtual void SetGameDigestProgress(int pid, int progress) = 0;
  virtual void SetGameDigestResult(int pid, const std::string& result) = 0;
  virtual void AbortGameDigest() = 0;

  virtual void OnIndexAdded(bool success, std::string error) = 0;
  virtual void OnIndexRefreshFailed(std::string error) = 0;

  // The size is 64 bits wide, as is the progress in SetChunkedProgress, so transfers of 4 GiB and
  // more can be expressed.
  virtual void ShowChunkedProgressDialog(const std::string& title, u64 data_size,
                                         const std::vector<int>& players) = 0;
  virtual void HideChunkedProgressDialog() = 0;
  virtual void SetChunkedProgress(int pid, u64 progress) = 0;

  virtual void SetHostWiiSyncData(std::vector<u64> titles, std::string redirect_folder) = 0;
};

// The defaults mean no traversal, an empty host and zero ports, so code that sets use_traversal
// has to supply the server's host and port too.
struct NetTraversalConfig
{
  bool use_traversal = false;
  std::string traversal_host;
  u16 traversal_port = 0;
  u16 traversal_port_alt = 0;
};
}  // namespace NetPlay
