// The pieces into which a reserved range has been cut. They tile it without gaps, and each is
// either a view or a free placeholder, which the host splits and joins only when told exactly how.

#pragma once

#include <functional>
#include <map>

#include "Common/CommonTypes.h"

class PlaceholderList
{
public:
  struct Piece
  {
    size_t size;
    bool mapped = false;
  };
  using Pieces = std::map<u8*, Piece>;
  using HostOperation = std::function<bool(u8* address, size_t size)>;

  PlaceholderList(HostOperation split, HostOperation join)
      : m_split(std::move(split)), m_join(std::move(join))
  {
  }

  void Reset(u8* base, size_t size) { m_pieces = {{base, Piece{size}}}; }
  void Clear() { m_pieces.clear(); }
  const Pieces& GetPieces() const { return m_pieces; }

  // Cuts out a placeholder of exactly this range, and counts it as mapped. Failures are logged.
  bool Claim(u8* address, size_t size);
  // Counts a claimed range as free, and joins it with its free neighbours.
  bool Rejoin(u8* address, size_t size);

private:
  Pieces::iterator FindFreePiece(u8* address, size_t size);

  HostOperation m_split;
  HostOperation m_join;
  Pieces m_pieces;
};
