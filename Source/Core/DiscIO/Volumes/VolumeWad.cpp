/*
 * Works out where the sections of a WAD lie and answers queries from its ticket, TMD and banner.
 * The header states only sizes, so each section's offset follows from the section before it. The
 * constructor loads the ticket, TMD and certificates, while contents are read from the file on
 * each request. ReadContentRecord serves both GetContent and the search for a common key, in which
 * CheckContentIntegrity tells whether a key fits.
 */
#include "DiscIO/Volumes/VolumeWad.h"

#include <algorithm>

#include "Common/Align.h"
#include "Common/Crypto/AES.h"
#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"
#include "DiscIO/Volumes/SaveBannerFile.h"

namespace DiscIO
{
namespace
{
using IOS::HLE::Content;
using IOS::HLE::TicketReader;
using IOS::HLE::TMDReader;

// Where the file's header states the size of each section.
namespace SizeField
{
constexpr u64 HEADER = 0x00;
constexpr u64 CERTIFICATE_CHAIN = 0x08;
constexpr u64 TICKET = 0x10;
constexpr u64 TMD = 0x14;
constexpr u64 CONTENTS = 0x18;
constexpr u64 BANNER = 0x1C;
}  // namespace SizeField

constexpr u64 BANNER_NAMES_OFFSET = 0x9C;

// Sections and contents start at multiples of 64 bytes: a size of 100 takes up 128, and 128 stays
// 128.
constexpr u64 Padded(u64 size)
{
  return Common::AlignUp(size, 64);
}
}  // namespace

// Each section needs the one before it, and members are initialised in the order of their
// declaration, so the section members must stay declared in file order and ahead of m_ticket.
VolumeWAD::VolumeWAD(std::unique_ptr<BlobReader> reader)
    : Volume(std::move(reader)), m_chain_section(SectionAfter(SectionAfter({}, SizeField::HEADER),
                                                              SizeField::CERTIFICATE_CHAIN)),
      m_ticket_section(SectionAfter(m_chain_section, SizeField::TICKET)),
      m_tmd_section(SectionAfter(m_ticket_section, SizeField::TMD)),
      m_contents_section(SectionAfter(m_tmd_section, SizeField::CONTENTS)),
      m_banner_section(SectionAfter(m_contents_section, SizeField::BANNER)),
      m_ticket(ReadSection(m_ticket_section))
{
  // Checked before reading, since the size comes from the file. On failure m_tmd stays as
  // default-constructed and m_chain stays empty, which is why the getters test m_tmd.IsValid().
  if (!IOS::HLE::IsTMDSizeValid(m_tmd_section.size))
  {
    LOG_ERROR(DIO, "TMD is too large: {} bytes", m_tmd_section.size);
    return;
  }
  m_tmd = TMDReader(ReadSection(m_tmd_section));
  m_chain = ReadSection(m_chain_section);
}

VolumeWAD::Section VolumeWAD::SectionAfter(const Section& previous, u64 size_field) const
{
  // With a 0x20-byte header at offset 0, the certificate chain starts at 64. A size that cannot be
  // read counts as 0, so the next section gets the same offset.
  return {previous.offset + Padded(previous.size),
          m_reader->ReadSwapped<u32>(size_field).value_or(0)};
}

std::vector<u8> VolumeWAD::ReadSection(const Section& section) const
{
  // The range is tested before ReadBytes, so a false size in a damaged header does not lead to a
  // huge read.
  if (!RangeFits(section.offset, section.size, GetDataSize()))
    return {};
  return ReadBytes(section.offset, section.size, NO_PARTITION).value_or(std::vector<u8>{});
}

bool VolumeWAD::Read(u64 offset, u64 length, u8* out, const Partition& partition) const
{
  return partition == NO_PARTITION && m_reader->Read(offset, length, out);
}

std::string VolumeWAD::GetGameID(const Partition&) const
{
  return m_tmd.IsValid() ? m_tmd.GetTitleDatabaseID() : "";
}

std::string VolumeWAD::GetGameTDBID(const Partition&) const
{
  return m_tmd.IsValid() ? m_tmd.GetGameID() : "";
}

std::string VolumeWAD::GetMakerID(const Partition& partition) const
{
  // Taken straight from the file rather than from m_tmd, so it does not depend on the TMD being
  // valid. Unprintable bytes give "00".
  const auto group_id =
      ReadBytes(m_tmd_section.offset + TMDReader::GROUP_ID_OFFSET, sizeof(u16), partition);
  if (!group_id || !std::ranges::all_of(*group_id, [](u8 c) { return IsPrintable(char(c)); }))
    return "00";
  return DecodeIDString(*group_id);
}

std::optional<u16> VolumeWAD::GetRevision(const Partition&) const
{
  return m_tmd.IsValid() ? std::optional(m_tmd.GetTitleVersion()) : std::nullopt;
}

Region VolumeWAD::GetRegion() const
{
  return m_tmd.IsValid() ? m_tmd.GetRegion() : Region::Unknown;
}

Country VolumeWAD::GetCountry(const Partition&) const
{
  if (!m_tmd.IsValid())
    return Country::Unknown;
  // The lowest byte of a title ID is normally its country letter. The system menu has no such
  // letter, so its country is derived from the region in its title version.
  const u8 letter = u8(m_tmd.GetTitleId());
  if (letter == u8(IOS::HLE::SYSTEM_MENU_TITLE_ID))
    return CountryOfRegion(RegionFromCode(m_tmd.GetTitleVersion()));
  return CountryOfLetter(letter);
}

std::optional<u64> VolumeWAD::GetTitleID(const Partition& partition) const
{
  // Read from the file without asking whether the ticket is valid; the result is empty only if the
  // read fails.
  return ReadSwapped<u64>(m_ticket_section.offset + TicketReader::TITLE_ID_OFFSET, partition);
}

LocalizedTexts VolumeWAD::GetLongNames() const
{
  if (!m_tmd.IsValid() || !IOS::HLE::IsChannelTitle(m_tmd.GetTitleId()))
    return {};
  return ReadWiiBannerNames(
      ReadSection({m_banner_section.offset + BANNER_NAMES_OFFSET, WII_BANNER_NAMES_BYTES}));
}

std::vector<u32> VolumeWAD::GetBanner(u32* width, u32* height) const
{
  *width = *height = 0;
  const std::optional<u64> title_id = GetTitleID();
  return title_id ? SaveBannerFile(*title_id).GetBanner(width, height) : std::vector<u32>{};
}

SHA1::Hash VolumeWAD::GetSyncHash() const
{
  const std::unique_ptr<SHA1::Context> hash = SHA1::CreateContext();
  // The TMD holds the SHA-1 of each content, so it stands for the contents, which need not be
  // read.
  HashTMDIntoSyncHash(*hash, NO_PARTITION);
  HashRangeIntoSyncHash(*hash, m_banner_section.offset, m_banner_section.size, NO_PARTITION);
  return hash->Finish();
}

// The offsets are in the order of the TMD's records. Sizes of 100 and 64 put the second content
// 128 bytes and the third 192 bytes after the first.
std::vector<u64> VolumeWAD::GetContentOffsets() const
{
  std::vector<u64> offsets;
  u64 offset = m_contents_section.offset;
  for (const Content& content : m_tmd.GetContents())
  {
    offsets.push_back(offset);
    // A size beyond the file puts all later contents outside it, instead of wrapping around.
    offset += Padded(std::min(content.size, GetDataSize()));
  }
  return offsets;
}

// Takes a position in the TMD's list, which must be in range, and not the index field that
// GetContent searches for.
std::vector<u8> VolumeWAD::ReadContentRecord(size_t record) const
{
  return ReadSection({GetContentOffsets()[record], Padded(m_tmd.GetContents()[record].size)});
}

std::vector<u8> VolumeWAD::GetContent(u16 index) const
{
  const std::vector<Content> contents = m_tmd.GetContents();
  const auto found = std::ranges::find(contents, index, &Content::index);
  return found != contents.end() ? ReadContentRecord(found - contents.begin()) : std::vector<u8>{};
}

bool VolumeWAD::CheckContentIntegrity(const Content& content, std::span<const u8> encrypted,
                                      const TicketReader& ticket) const
{
  // Both tests are needed: a size close to the maximum of u64 wraps around to 0 when padded, so an
  // empty buffer would pass the second test alone.
  if (encrypted.size() < content.size || encrypted.size() != Padded(content.size))
    return false;
  const std::optional<IOS::HLE::AESKey> key = ticket.DecryptTitleKey();
  if (!key)
    return false;

  // The content's index forms the first two bytes of the initialisation vector and the rest are
  // zero: index 1 gives 00 01 00 and so on.
  std::array<u8, AES::BLOCK_SIZE> iv{};
  Common::WriteBigEndian<u16>(iv.data(), content.index);
  std::vector<u8> decrypted(encrypted.size());
  AES::CreateDecryptContext(key->data())
      ->Crypt(iv.data(), encrypted.data(), decrypted.data(), decrypted.size());
  // Only the stated size is hashed, because the padding is decrypted along with the content but is
  // not part of it.
  return SHA1::Digest(decrypted.data(), content.size) == content.sha1;
}

TicketReader VolumeWAD::GetTicketWithFixedCommonKey() const
{
  const std::vector<Content> contents = m_tmd.GetContents();
  // Any non-zero byte counts as a signature. Such a ticket is returned as it is, without the cost
  // of trying keys.
  const bool is_signed = std::ranges::any_of(m_ticket.GetSignatureData(), std::identity());
  if (!m_ticket.IsValid() || is_signed || contents.empty())
    return m_ticket;

  // One content is enough to test a key, and the smallest takes the least time to decrypt.
  const auto smallest = std::ranges::min_element(contents, {}, &Content::size);
  const std::vector<u8> encrypted = ReadContentRecord(smallest - contents.begin());
  // Without the data no key could be confirmed, so the search is pointless.
  if (encrypted.size() < smallest->size)
    return m_ticket;

  const u8 stated = m_ticket.GetCommonKeyIndex();
  constexpr u8 KEY_COUNT = IOS::HLE::IOSC::COMMON_KEY_COUNT;
  // The range check keeps an index that names no known key from being used for decryption.
  if (stated < KEY_COUNT && CheckContentIntegrity(*smallest, encrypted, m_ticket))
    return m_ticket;

  for (u8 index = 0; index < KEY_COUNT; ++index)
  {
    // Each attempt changes a copy, so m_ticket keeps the index from the file.
    TicketReader candidate = m_ticket;
    candidate.SetCommonKeyIndex(index);
    if (index != stated && CheckContentIntegrity(*smallest, encrypted, candidate))
      return candidate;
  }

  LOG_ERROR(DIO, "Couldn't find valid common key for WAD file ({} specified)", stated);
  return m_ticket;
}
}  // namespace DiscIO
