// The pixel engine's performance counters. A back end counts pixels with occlusion queries and adds
// them to the totals here; used as it is, the class counts nothing.

#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "Common/CommonTypes.h"

// In the order of the pixel engine's counter registers.
enum class PerfQueryType : u32
{
  EarlyZInput,
  EarlyZOutput,
  LateZInput,
  LateZOutput,
  BlendInput,
  EFBCopyClocks,
};
constexpr u32 NUM_PERF_QUERY_TYPES = 6;

enum class PerfQueryGroup : u32
{
  EarlyZ,
  LateZ,
  EFBCopyClocks,
};
constexpr u32 NUM_PERF_QUERY_GROUPS = 3;

class PerfQueryBase
{
public:
  virtual ~PerfQueryBase() = default;

  static bool ShouldEmulate();

  virtual bool Initialize() { return true; }
  virtual void EnableQuery(PerfQueryGroup /*group*/) {}
  virtual void DisableQuery(PerfQueryGroup /*group*/) {}
  virtual void ResetQuery();
  // This and IsFlushed are called on the CPU thread.
  virtual u32 GetQueryResult(PerfQueryType type);
  // Waits for the queries in flight and adds them to the totals.
  virtual void FlushResults() {}
  virtual bool IsFlushed() const;

protected:
  void AddResult(PerfQueryGroup group, u32 pixels);

  // The queries issued and not yet read back.
  std::atomic<u32> m_query_count = 0;

private:
  u32 GetPixels(PerfQueryType type) const;

  std::array<std::atomic<u32>, NUM_PERF_QUERY_GROUPS> m_results = {};
};

extern std::unique_ptr<PerfQueryBase> g_perf_query;
