// A program or pipeline in its table. One that is neither pending nor there has failed to compile.

#pragma once

#include <memory>
#include <utility>

namespace VideoCommon
{
template <typename Object>
struct CacheEntry
{
  // Takes the result of a compilation, and tells whether it is new. Draws may already be using an
  // object that was compiled in the meantime, so that one stays.
  bool Settle(std::unique_ptr<Object> result)
  {
    pending = false;
    if (object || !result)
      return false;
    object = std::move(result);
    return true;
  }

  std::unique_ptr<Object> object;
  bool pending = false;
};
}  // namespace VideoCommon
