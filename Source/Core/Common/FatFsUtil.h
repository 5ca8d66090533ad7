// The disk callbacks through which the FAT layer reaches an image, the guard that installs them for
// the span of one FAT operation under the one lock of the program, and the SD card's folder sync:
// a host folder packed into a fresh FAT32 image before a boot, and unpacked from it afterwards.

#pragma once

#include <functional>

#include "Common/CommonTypes.h"
#include "Common/Fat/FatVolume.h"

namespace File
{
class IOFile;
}

namespace Common
{
class FatFsCallbacks
{
public:
  virtual ~FatFsCallbacks();

  // 0 is ready.
  virtual u8 DiskInitialize(u8 drive);
  virtual u8 DiskStatus(u8 drive);
  // 0 is success, 1 an error.
  virtual int DiskRead(u8 drive, u8* buffer, u64 sector, u32 count) = 0;
  virtual int DiskWrite(u8 drive, const u8* buffer, u64 sector, u32 count) = 0;
  // Command 0 flushes; command 1 stores the number of sectors as a u32 at `buffer`.
  virtual int DiskIOCtl(u8 drive, u8 command, void* buffer) = 0;
  virtual u32 GetCurrentTimeFAT();
};

// The disk whose sectors the installed callbacks serve.
class CallbackDisk final : public Fat::Disk
{
public:
  bool IsReady();
  bool ReadSectors(u8* buffer, u64 first_sector, u32 count) override;
  bool WriteSectors(const u8* buffer, u64 first_sector, u32 count) override;
  u64 GetSectorCount() override;
  u32 GetTimestamp() override;
};

// Only one FAT operation runs at a time in the whole program, with its callbacks installed for
// exactly that span.
void RunWithFatFsCallbacks(FatFsCallbacks& callbacks, const std::function<void()>& function);

const char* FatFsResultText(Fat::Result result);

// The local time, packed as FAT stores it.
u32 PackFatTime(int year, int month, int day, int hours, int minutes, int seconds);

// An SD image file, sector by sector.
class SDImageCallbacks final : public FatFsCallbacks
{
public:
  SDImageCallbacks(File::IOFile* image, bool fixed_time) : m_image(image), m_fixed_time(fixed_time)
  {
  }

  int DiskRead(u8 drive, u8* buffer, u64 sector, u32 count) override;
  int DiskWrite(u8 drive, const u8* buffer, u64 sector, u32 count) override;
  int DiskIOCtl(u8 drive, u8 command, void* buffer) override;
  u32 GetCurrentTimeFAT() override;

private:
  File::IOFile* m_image;
  bool m_fixed_time;
};

// Asked before every entry and every 32 KiB; true stops the conversion, which then fails.
using SDSyncCancel = std::function<bool()>;

// The folder WiiSDSyncDir into the image WiiSDCardFile. A size of 0 is worked out from the
// folder's contents. A deterministic pack sorts every folder and writes no times.
bool SyncSDFolderToImage(const SDSyncCancel& cancel, bool deterministic, u64 image_size);
bool SyncSDImageToFolder(const SDSyncCancel& cancel);

// The image size that a folder of these contents is given when none is set.
u64 EstimateSDImageSize(u64 contents_estimate);
}  // namespace Common
