#include <numbers>
#include <random>

#include <gmock/gmock.h>

#include "Common/BitSet.h"
#include "Common/Math/FloatUtil.h"
#include "Common/Math/MathUtil.h"
#include "Common/Math/Matrix.h"

namespace
{
constexpr float QUARTER_TURN = std::numbers::pi_v<float> / 2;

u64 Bits(double value)
{
  return std::bit_cast<u64>(value);
}

TEST(FloatUtil, EstimatesMatchTheProcessorBitForBit)
{
  constexpr u64 INF = DOUBLE_EXPONENT, SIGN = DOUBLE_SIGN, NAN_BITS = 0x7FF8000000000000;
  const struct
  {
    u64 operand, reciprocal, root;
  } cases[] = {
      {Bits(1.0), 0x3FEFFF0000000000, 0x3FEFFE8000000000},
      {Bits(2.0), 0x3FDFFF0000000000, 0x3FE69FA000000000},
      {Bits(0.25), 0x400FFF0000000000, 0x3FFFFE8000000000},
      {Bits(-3.0), 0xBFD5550000000000, NAN_BITS},
      {1, 0x47EFFFFFE0000000, 0x617FFE8000000000},
      {Bits(0x1p-128), 0x47EFFF0000000000, 0x43EFFE8000000000},
      {Bits(-0x1.fp-129), 0xC7EFFFFFE0000000, NAN_BITS},
      {Bits(0x1p126), 0, 0x3BFFFE8000000000},
      {SIGN, SIGN | INF, SIGN | INF},
      {INF, 0, 0},
      {SIGN | INF, SIGN, NAN_BITS},
      {SIGN | INF | 5, SIGN | NAN_BITS | 5, SIGN | NAN_BITS | 5},
  };
  for (const auto& c : cases)
  {
    const double operand = std::bit_cast<double>(c.operand);
    EXPECT_EQ(Bits(EstimateReciprocal(operand)), c.reciprocal) << operand;
    EXPECT_EQ(Bits(EstimateReciprocalSqrt(operand)), c.root) << operand;
  }
}

// The processor's manual promises one part in 4000, which a wrong table row or index would break.
TEST(FloatUtil, EstimatesAreCloseAlongEverySegment)
{
  for (double x = 1; x < 4; x += 0x1p-12)
  {
    ASSERT_NEAR(EstimateReciprocal(x) * x, 1, 1 / 4000.0) << x;
    ASSERT_NEAR(EstimateReciprocalSqrt(x) * std::sqrt(x), 1, 1 / 4000.0) << x;
    const double denormal = std::ldexp(x, -1040);
    ASSERT_NEAR(EstimateReciprocalSqrt(denormal) * std::sqrt(denormal), 1, 1 / 4000.0) << x;
  }
}

template <typename T>
std::vector<u32> ClassesOfBothSigns(u32 (*classify)(T))
{
  using Limits = std::numeric_limits<T>;
  std::vector<u32> classes;
  for (const T value : {Limits::min(), Limits::max(), Limits::denorm_min(), T(0),
                        Limits::infinity(), Limits::signaling_NaN()})
  {
    classes.insert(classes.end(), {classify(value), classify(-value)});
  }
  return classes;
}

TEST(FloatUtil, ResultClasses)
{
  const std::vector<u32> expected = {4, 8, 4, 8, 20, 24, 2, 18, 5, 9, 17, 17};
  EXPECT_EQ(ClassesOfBothSigns(ClassifyDoubleFPRF), expected);
  EXPECT_EQ(ClassesOfBothSigns(ClassifyFloatFPRF), expected);
}

void ExpectNear(const Vec3f& actual, const Vec3f& expected)
{
  EXPECT_LT((actual - expected).Length(), 1e-4f) << actual.x << ' ' << actual.y << ' ' << actual.z;
}

TEST(Rotations, QuaternionsAndMatricesAgree)
{
  ExpectNear(Quaternionf::RotateZ(QUARTER_TURN).Rotate({1, 0, 0}), {0, 1, 0});

  std::mt19937 random(1);
  std::uniform_real_distribution<float> any(-1.4f, 1.4f);
  for (int i = 0; i < 20; ++i)
  {
    const Vec3f angles{any(random), any(random), any(random)};
    const Vec3f v{any(random), any(random), any(random)};
    const Quaternionf q = Quaternionf::RotateZ(angles.z) * Quaternionf::RotateY(angles.y) *
                          Quaternionf::RotateX(angles.x);
    const Matrix3x3 m =
        Matrix3x3::RotateZ(angles.z) * Matrix3x3::RotateY(angles.y) * Matrix3x3::RotateX(angles.x);

    ExpectNear(q.Rotate(v), m.Transform(v));
    ExpectNear(q.ToEulerAngles(), angles);
    ExpectNear(q.NormalizedInverse().Rotate(q.Rotate(v)), v);
    ExpectNear(Quaternionf::FromRotationVector(v).Rotate(v), v);

    const Matrix4x4 placement = Matrix4x4::Translate(angles) * Matrix4x4::FromQuaternion(q);
    ExpectNear(placement.TransformPoint(v, 1), m.Transform(v) + angles);
    ExpectNear(placement.TransformPoint(v, 0), m.Transform(v));
  }
}

TEST(Rotations, DegenerateInputsGiveNumbers)
{
  EXPECT_EQ(Quaternionf::FromRotationVector({}).w, 1);
  EXPECT_EQ((Quaternionf{0, -0.7072f, 0, 0.7072f}.ToEulerAngles().y), -QUARTER_TURN);
}

TEST(Matrix, PerspectiveMapsTheFrustumToTheUnitCube)
{
  const Matrix4x4 projection = Matrix4x4::Perspective(QUARTER_TURN, 2, 1, 3);
  const auto project = [&](const Vec3f& p) {
    return projection.TransformPoint(p, 1) / projection.Transform({p.x, p.y, p.z, 1}).w;
  };
  ExpectNear(project({2, 1, -1}), {1, 1, -1});
  ExpectNear(project({-6, -3, -3}), {-1, -1, 1});
}

TEST(MathUtil, CastsAndExtensionsAtTheirLimits)
{
  EXPECT_EQ(Common::SaturatingCast<s32>(2147483648.0f), INT32_MAX);
  EXPECT_EQ(Common::SaturatingCast<s16>(std::nan("")), 0);
  EXPECT_EQ(Common::SaturatingCast<u32>(-1), 0u);
  EXPECT_EQ(Common::SaturatingCast<s8>(~u64(0)), 127);
  EXPECT_EQ(Common::SignExtend<11>(u16(0x0C00)), -1024);
  EXPECT_EQ(Common::SignExtend<40>(u64(0xFF7F'FFFF'FFFF)), 0x7F'FFFF'FFFF);
}

TEST(BitSet, IteratesItsMembersInOrder)
{
  Common::BitSet64 set{63, 0, 32, 5};
  set.Clear(5);
  set |= Common::BitSet64::FirstN(2);
  EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector{0, 1, 32, 63}));
  EXPECT_EQ(Common::BitSet32::FirstN(32).Count(), 32);
}
}  // namespace
