// A WAD file: an installable Wii title with its certificates, ticket, TMD, encrypted contents and
// banner. It has neither partitions nor a file system.

#pragma once

#include "DiscIO/Volume.h"

namespace DiscIO
{
class VolumeWAD final : public Volume
{
public:
  explicit VolumeWAD(std::unique_ptr<BlobReader> reader);

  bool Read(u64 offset, u64 length, u8* out, const Partition& partition) const override;
  const FileSystem* GetFileSystem(const Partition&) const override { return nullptr; }

  VolumeType GetVolumeType() const override { return VolumeType::WAD; }
  std::string GetGameID(const Partition& = NO_PARTITION) const override;
  std::string GetGameTDBID(const Partition& = NO_PARTITION) const override;
  std::string GetMakerID(const Partition& partition = NO_PARTITION) const override;
  std::optional<u16> GetRevision(const Partition& = NO_PARTITION) const override;
  std::string GetInternalName(const Partition& = NO_PARTITION) const override { return {}; }
  std::string GetApploaderDate(const Partition& = NO_PARTITION) const override { return {}; }
  Region GetRegion() const override;
  Country GetCountry(const Partition& = NO_PARTITION) const override;
  bool IsDatelDisc() const override { return false; }
  bool IsNKit() const override { return false; }
  SHA1::Hash GetSyncHash() const override;
  LocalizedTexts GetLongNames() const override;
  std::vector<u32> GetBanner(u32* width, u32* height) const override;

  std::optional<u64> GetTitleID(const Partition& partition = NO_PARTITION) const override;
  const IOS::HLE::TicketReader& GetTicket(const Partition&) const override { return m_ticket; }
  const IOS::HLE::TMDReader& GetTMD(const Partition&) const override { return m_tmd; }
  const std::vector<u8>& GetCertificateChain(const Partition&) const override { return m_chain; }

  // Still encrypted and padded.
  std::vector<u8> GetContent(u16 index) const override;
  std::vector<u64> GetContentOffsets() const override;
  bool CheckContentIntegrity(const IOS::HLE::Content& content, std::span<const u8> encrypted,
                             const IOS::HLE::TicketReader& ticket) const override;
  // Home-made WADs often name the wrong common key in their unsigned ticket.
  IOS::HLE::TicketReader GetTicketWithFixedCommonKey() const override;

private:
  struct Section
  {
    u64 offset;
    u64 size;
  };

  Section SectionAfter(const Section& previous, u64 size_field) const;
  // Empty when the section does not lie inside the file.
  std::vector<u8> ReadSection(const Section& section) const;
  std::vector<u8> ReadContentRecord(size_t record) const;

  Section m_chain_section;
  Section m_ticket_section;
  Section m_tmd_section;
  Section m_contents_section;
  Section m_banner_section;

  IOS::HLE::TicketReader m_ticket;
  IOS::HLE::TMDReader m_tmd;
  std::vector<u8> m_chain;
};
}  // namespace DiscIO
