// The Direct3D 11 occlusion queries behind the pixel engine's counters: how many are kept in
// flight, and how their counts are scaled to the console's resolution.

#include <gtest/gtest.h>

#include "Common/Config/Config.h"
#include "Core/Config/GraphicsSettings.h"
#include "Support/ChosenBackend.h"
#include "Support/LogCapture.h"
#include "Support/MethodHook.h"
#include "Support/ScratchFolder.h"
#include "VideoBackends/D3D/D3DBase.h"
#include "VideoBackends/D3D/D3DPerfQuery.h"

namespace
{
using GetData = Support::MethodHook<&ID3D11DeviceContext::GetData>;

// Answers a wait with the same count every time, and a look without waiting with not yet.
struct SlowGPU
{
  static inline u32 looks = 0;
  static inline u32 waits = 0;
  static inline UINT64 samples = 0;

  static HRESULT Answer(ID3D11DeviceContext*, ID3D11Asynchronous*, void* data, UINT, UINT flags)
  {
    if (flags & D3D11_ASYNC_GETDATA_DONOTFLUSH)
    {
      ++looks;
      return S_FALSE;
    }
    ++waits;
    *static_cast<UINT64*>(data) = samples;
    return S_OK;
  }
};

class D3D11Queries : public testing::Test
{
protected:
  D3D11Queries() { SlowGPU::looks = SlowGPU::waits = 0; }

  static void Draw(DX11::D3DPerfQuery& queries, PerfQueryGroup group, u32 times = 1)
  {
    for (u32 i = 0; i < times; ++i)
    {
      queries.EnableQuery(group);
      queries.DisableQuery(group);
    }
  }

  Support::ScratchUserFolder m_folder;
  Support::ChosenBackend m_backend{"D3D"};
};

TEST_F(D3D11Queries, HalfARingInFlightIsLookedAtAndAFullOneWaitsForItsOldest)
{
  ASSERT_TRUE(m_backend.Start());
  DX11::D3DPerfQuery queries;
  ASSERT_TRUE(queries.Initialize());
  const GetData slow(D3D::context.Get(), SlowGPU::Answer);

  Draw(queries, PerfQueryGroup::EarlyZ, 257);
  EXPECT_EQ(SlowGPU::looks, 0u);
  Draw(queries, PerfQueryGroup::LateZ);
  EXPECT_EQ(SlowGPU::looks, 1u);
  // The copy clocks are counted without a query.
  Draw(queries, PerfQueryGroup::EFBCopyClocks);
  EXPECT_EQ(SlowGPU::looks, 2u);

  Draw(queries, PerfQueryGroup::EarlyZ, 512 - 258);
  EXPECT_EQ(SlowGPU::waits, 0u);
  Support::LogCapture log;
  Draw(queries, PerfQueryGroup::EarlyZ);
  EXPECT_EQ(SlowGPU::waits, 1u);
  EXPECT_TRUE(log.Contains("Flushed query buffer early!"));

  queries.FlushResults();
  EXPECT_EQ(SlowGPU::waits, 1u + 512u);
  EXPECT_TRUE(queries.IsFlushed());
}

TEST_F(D3D11Queries, CountsAreOfPixelsAtTheConsolesResolution)
{
  SetVolatileSetting(Config::Graphics::InternalResolution, 2);
  SetVolatileSetting(Config::Graphics::MSAA, 4u);
  ASSERT_TRUE(m_backend.Start());
  DX11::D3DPerfQuery queries;
  ASSERT_TRUE(queries.Initialize());
  const GetData slow(D3D::context.Get(), SlowGPU::Answer);

  SlowGPU::samples = 4096;
  Draw(queries, PerfQueryGroup::EarlyZ);
  queries.FlushResults();
  // 4096 x 640 / 1280 x 528 / 1056 / 4 pixels, which the counter holds in fours.
  EXPECT_EQ(queries.GetQueryResult(PerfQueryType::EarlyZOutput), 256u / 4);
  EXPECT_EQ(queries.GetQueryResult(PerfQueryType::LateZOutput), 0u);
}
}  // namespace
