// The cache in save states. Only what guest memory cannot give back is saved: the copies, and the
// textures that live on in TMEM alone. The lists refer to entries by their place in the state.

#include <set>
#include <unordered_map>
#include <utility>

#include "Common/PointerWrap.h"
#include "Core/Config/GraphicsSettings.h"
#include "VideoCommon/Textures/TextureCacheBase.h"
#include "VideoCommon/Textures/TextureSerializer.h"

namespace
{
// Joined with the serializer's own minimum to tell DoCount how small one saved entry can be.
constexpr size_t ENTRY_RECORD_SIZE = 69;
constexpr u32 MAX_NATIVE_EDGE = 0x1'0000;

// Pairs a key with the number of an entry, which is its position among the saved ones.
template <typename Key>
using EntryList = std::vector<std::pair<Key, u32>>;

// One function serves both directions, which keeps the order of the lists the same in saving and
// loading. In a link, the key is itself the number of an entry.
struct Listings
{
  void DoState(PointerWrap& p)
  {
    p.DoMarker("TextureCacheEntries");
    p.Do(links, by_address, by_hash, by_stage);
  }

  EntryList<u32> links;
  EntryList<u32> by_address;
  EntryList<u64> by_hash;
  EntryList<u32> by_stage;
};

// Numbers the entries worth saving in the order in which they are first met.
class SavedEntries
{
public:
  template <typename Key>
  void Add(EntryList<Key>& list, Key key, const TCacheEntryPtr& entry)
  {
    // Anything else can be decoded again from guest memory. An invalidated entry cannot, because
    // its source is gone.
    if (!entry || !(entry->IsCopy() || entry->invalidated))
      return;
    // The number offered is the index that a new entry is about to get; a known entry keeps its
    // old one. An entry first met by address as number 0 is listed by hash as 0 too, and its
    // texture is saved once.
    const auto [known, is_new] = m_numbers.emplace(entry.get(), u32(m_entries.size()));
    if (is_new)
      m_entries.push_back(entry.get());
    list.emplace_back(key, known->second);
  }

  // Each link once, with the lower number first.
  EntryList<u32> GetLinks() const
  {
    // Both ends hold the link, so 3 to 1 and 1 to 3 fall together as (1, 3). Links to entries that
    // are not saved are dropped.
    std::set<std::pair<u32, u32>> links;
    for (const auto& [entry, number] : m_numbers)
    {
      for (const TCacheEntry* const linked : entry->references)
      {
        if (const auto other = m_numbers.find(linked); other != m_numbers.end())
          links.insert(std::minmax(number, other->second));
      }
    }
    return {links.begin(), links.end()};
  }

  std::span<TCacheEntry* const> Get() const { return m_entries; }

private:
  // Not owned: the cache's maps and slots keep the entries alive while the state is written.
  std::vector<TCacheEntry*> m_entries;
  std::unordered_map<const TCacheEntry*, u32> m_numbers;
};

// A texture that could not be loaded arrives here as an entry without one, and fails the first
// test.
bool IsUsable(const TCacheEntry& entry)
{
  const auto is_plausible = [](u32 edge) { return edge >= 1 && edge <= MAX_NATIVE_EDGE; };
  return entry.texture && IsValidTextureFormat(entry.format.texture_format) &&
         is_plausible(entry.native_width) && is_plausible(entry.native_height) &&
         (!(entry.IsCopy() || entry.is_ram_xfb) || entry.framebuffer);
}

// Entries that cannot be used are null.
std::vector<TCacheEntryPtr> LoadEntries(TexturePool& pool, PointerWrap& p)
{
  std::vector<TCacheEntryPtr> entries;
  const u32 count = p.DoCount(0, TextureSerializer::MIN_RECORD_SIZE + ENTRY_RECORD_SIZE);
  // Stops as soon as reading has failed, whatever the count said.
  for (u32 i = 0; i < count && p.IsReading(); ++i)
  {
    // Even without a texture the entry's own record is read, so that the next one starts at the
    // right place.
    const auto entry = std::make_shared<TCacheEntry>(
        TextureSerializer::LoadTexture(pool, p).value_or(TexturePoolEntry{}));
    entry->DoState(p);
    // The null holds the place. If entry 1 of three is unusable, number 2 must still mean the
    // third.
    entries.push_back(IsUsable(*entry) ? entry : nullptr);
  }
  return entries;
}
}  // namespace

void TextureCacheBase::DoState(PointerWrap& p)
{
  // Staging textures are no part of the state, so what waits in them goes to guest memory first.
  FlushPendingCopies();
  p.Do(m_last_entry_id);
  if (p.IsReading())
    LoadState(p);
  else if (p.IsWriting() || p.IsMeasuring())
    SaveState(p);
}

void TextureCacheBase::SaveState(PointerWrap& p)
{
  DropStaleBinds();

  SavedEntries saved;
  Listings listings;
  // With the setting off, a count of zero and four empty lists are still written, and loading
  // needs no special case.
  if (GetSetting(Config::Graphics::SaveTextureCacheToState))
  {
    for (const auto& [address, entry] : m_entries_by_address)
      saved.Add(listings.by_address, address, entry);
    for (const auto& [hash, entry] : m_entries_by_hash)
      saved.Add(listings.by_hash, hash, entry);
    for (u32 stage = 0; stage < NUM_TEXTURE_UNITS; ++stage)
      saved.Add(listings.by_stage, stage, m_bound_textures[stage]);
    // Has to follow the three loops, since a link counts when both of its ends have a number.
    listings.links = saved.GetLinks();
  }

  TextureSerializer serializer;
  p.DoCount(saved.Get().size());
  for (TCacheEntry* const entry : saved.Get())
  {
    serializer.SaveTexture(*entry->texture, entry->texture->GetConfig(), p);
    entry->DoState(p);
  }
  p.Do(listings);
}

void TextureCacheBase::LoadState(PointerWrap& p)
{
  // The state of TMEM has been loaded already, and says which of the bound entries still hold.
  RemoveAllEntries();

  const std::vector<TCacheEntryPtr> entries = LoadEntries(m_texture_pool, p);
  Listings listings;
  p.Do(listings);
  // After a failed read the numbers mean nothing, so the cache stays empty.
  if (!p.IsReading())
    return;

  // Numbers out of range and unusable entries both come out as null, so each list below needs a
  // single test.
  const auto find = [&](u32 number) { return number < entries.size() ? entries[number] : nullptr; };
  for (const auto& [first, second] : listings.links)
  {
    if (find(first) && find(second))
      entries[first]->LinkWith(*entries[second]);
  }
  for (const auto& [address, number] : listings.by_address)
  {
    if (const TCacheEntryPtr entry = find(number))
      m_entries_by_address.emplace(address, entry);
  }
  for (const auto& [hash, number] : listings.by_hash)
  {
    // An entry remembers one position in the hash map. A second listing would leave the first
    // position with no way to find it.
    if (const TCacheEntryPtr entry = find(number); entry && !entry->hash_position)
      entry->hash_position = m_entries_by_hash.emplace(hash, entry);
  }
  for (const auto& [stage, number] : listings.by_stage)
  {
    if (stage < NUM_TEXTURE_UNITS)
      m_bound_textures[stage] = find(number);
  }
}
