// The lane kernels' own techniques against the exact steps: ties of squares
// settled in the vector registers, ZReal's sums near halfway points (with
// and without directed roundings), ZImag's cancellation around its limit,
// and lanes that finish (escape, step bound, periods skipped) next to steps
// that other lanes or they themselves leave to the scalar code.

#include "engine/exact_step.h"
#include "engine/fastrender/fastrender.h"
#include "engine/fastrender/lanes.h"
#include "support/lane_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

std::uint64_t Bits(double v)
{
    return std::bit_cast<std::uint64_t>(v);
}

// The low 13 bits of a double: 0x1000 is a 40-bit halfway point.
int Low13(double v)
{
    return static_cast<int>(Bits(v) & 0x1FFF);
}

// v rounded to 40 bits as a store does (nearest, ties away): a Real48.
double Stored(double v)
{
    return std::bit_cast<double>((Bits(v) + 0x1000) & ~std::uint64_t{0x1FFF});
}

// --- Squares on a halfway point ---

// An m with m * m = t modulo 2^k, for odd t = 1 modulo 8 (lifted bit by bit:
// if r * r = t modulo 2^i, r or r + 2^(i-1) squares to t modulo 2^(i+1)).
std::uint64_t SquareRootModulo(std::uint64_t t, int k)
{
    std::uint64_t r = 1;
    for (int i = 3; i < k; ++i) {
        const unsigned __int128 square = static_cast<unsigned __int128>(r) * r;
        if (((square - t) >> i) & 1)
            r += std::uint64_t{1} << (i - 1);
    }
    return r;
}

// z in [1, 2^0.5) with 40 bits whose square P is H + e, H a 40-bit halfway
// point (the 53-bit rounding of P lands on it) and e = `rest` units of 2^-78
// (an ulp of P at 64 bits is 2^15 of them). |rest| below 2^25, and rest = 1
// modulo 8 (as squares of odd numbers are).
double SquareNextToAHalfwayPoint(std::int64_t rest)
{
    // m * m = 2^38 + rest modulo 2^39, m in [2^39, 2^39.5): P = m^2 2^-78 has
    // the bits of a halfway point down to 2^-52 and `rest` below them.
    const std::uint64_t t = (std::uint64_t{1} << 38) + static_cast<std::uint64_t>(rest);
    std::uint64_t r =
        SquareRootModulo(t & ((std::uint64_t{1} << 39) - 1), 39) & ((std::uint64_t{1} << 38) - 1);
    r = std::min(r, (std::uint64_t{1} << 38) - r);
    return std::ldexp(static_cast<double>((std::uint64_t{1} << 39) + r), -39);
}

TEST(FastRenderLaneTies, SquaresOnHalfwayPointsMatchTheExactStep)
{
    // The tie is settled by the remainder e of the product: the reference
    // rounds P to 64 bits, which lands on H (and then rounds away) unless e
    // is below -ulp64 / 2. So a remainder just below 0 still rounds away.
    struct Tie {
        const char* what;
        double z;
        int sign; // of the remainder
        bool away;
    };
    std::vector<Tie> ties{
        // q * q with 41 bits, q odd: an exact halfway point.
        {"exact", std::ldexp(1048577.0, -20), 0, true},
        {"exact", std::ldexp(1482909.0, -20), 0, true},
        {"above", SquareNextToAHalfwayPoint(1), 1, true},
        {"above", SquareNextToAHalfwayPoint(9), 1, true},
        {"below by less than half a 64-bit unit", SquareNextToAHalfwayPoint(-7), -1, true},
        {"below by less than half a 64-bit unit", SquareNextToAHalfwayPoint(-(1 << 14) + 1), -1, true},
        {"below by more than half a 64-bit unit", SquareNextToAHalfwayPoint(-(1 << 14) - 7), -1, false},
        {"below by many 64-bit units", SquareNextToAHalfwayPoint(-(1 << 20) - 7), -1, false},
    };
    std::vector<LaneCase> cases;
    for (const Tie& t : ties) {
        // The construction is what the cases are about: check it.
        const double p = t.z * t.z;
        const double rest = std::fma(t.z, t.z, -p);
        ASSERT_EQ(Stored(t.z), t.z) << t.what;
        ASSERT_EQ(Low13(p), 0x1000) << t.what;
        ASSERT_EQ((rest > 0) - (rest < 0), t.sign) << t.what;
        ASSERT_EQ(exact::MulStore(t.z, t.z).value > p, t.away) << t.what;
        // From z = 0 the new z is c: the square of its real or imaginary part,
        // in several binades and of either sign.
        for (int scale : {0, -9, 5}) {
            for (double z : {std::ldexp(t.z, scale), -std::ldexp(t.z, scale)}) {
                cases.push_back(LaneCase{z, 0.375, StateFor(0, 0)});
                cases.push_back(LaneCase{-0.625, z, StateFor(0, 0)});
            }
        }
    }
    ExpectStepsExact(cases);
}

// --- ZReal <- (ZRealSq - ZImagSq) + CReal near halfway points ---

TEST(FastRenderLaneSums, ZRealNextToHalfwayPointsMatchesTheExactStep)
{
    std::vector<LaneCase> cases;
    // The difference rounded up by nearly an ulp carries the sum across the
    // halfway point H = 2 + 2^-39 above the exact value: ZRealSq = H + 2^-39,
    // ZImagSq = 2^-39 + w, so the difference is H - w, then CReal below or
    // above w. (Rounded up twice, the double is an ulp above H while the
    // exact value is below it.)
    const double h = 2 + 0x1p-39;
    for (double w : {0x1p-78, 0x1p-60, 0x1.fffffep-52}) {
        for (double cr : {Stored(w / 2), Stored(w * 0.999), Stored(w * 1.5), Stored(w / 4096)}) {
            for (double zi : {0.25, -1.0}) {
                cases.push_back(LaneCase{cr, 0.125, OrbitValues{1.5, zi, h + 0x1p-39, 0x1p-39 + w}});
                // Mirrored: the sum below -2.
                cases.push_back(LaneCase{-cr, 0.125, OrbitValues{1.5, zi, 0x1p-39 + w, h + 0x1p-39}});
            }
        }
    }
    // ZImagSq at the edge of counting as no rounding of the difference
    // (ZRealSq 2^-66), the sum on a halfway point: below and at the edge the
    // reference's difference is ZRealSq; above, it is ZRealSq or the 64-bit
    // value below it (a tie at 2^-65 goes to ZRealSq, which is even).
    for (double zr2 : {1.0, 1.5, std::ldexp(Stored(1.7), -3)}) {
        const double halfway = std::bit_cast<double>((Bits(zr2 + 0.3) & ~std::uint64_t{0x1FFF}) | 0x1000);
        const double cr = Stored(halfway - zr2);
        ASSERT_EQ(zr2 + cr, halfway);
        for (double k : {0x1p-66, 0x1.8p-66, 0x1p-65, 0x1.8p-65, 0x1p-64})
            cases.push_back(
                LaneCase{cr, 0.25, OrbitValues{Stored(std::sqrt(zr2)), 0.5, zr2, Stored(zr2 * k)}});
    }
    // Equal squares: the difference is exactly 0 (rounded down, -0).
    for (double cr : {0.3, Stored(0.3 + 0x1p-38), -0.75})
        cases.push_back(LaneCase{Stored(cr), 0.25, OrbitValues{0.5, 0.5, 0.75, 0.75}});
    ExpectStepsExact(cases);
}

TEST(FastRenderLaneSums, ZImagCancellingAroundItsLimitMatchesTheExactStep)
{
    // CImag cancelling the product 2 ZReal ZImag to about 1/1000 of it, just
    // within the vector step's limit (|CImag| up to about 1008 |y| is settled
    // by the rounding of the double y), with y within three units of its last
    // place of a halfway point; and to 1/2000 to 1/4000, where the double y,
    // off a halfway point, can round otherwise than the reference, which
    // rounds the product to 64 bits first: those cases.
    std::vector<LaneCase> cases;
    std::mt19937_64 rng(0x11a);
    auto value = [&](double lo, double hi) {
        return Stored(std::uniform_real_distribution<double>(lo, hi)(rng));
    };
    int near = 0, differ = 0;
    for (int i = 0; i < 20000000 && (near < 120 || differ < 60); ++i) {
        const double zr = value(-2, 2), zi = value(-2, 2);
        const double product = 2 * zr * zi;
        const bool within = i % 2 == 0;
        const double factor = within ? 1000 * (1 - static_cast<double>(rng() % 64) / 256)
                                     : 2000 * (1 + static_cast<double>(rng() % 64) / 64);
        const double ci = Stored(-product * (1 - 1 / factor));
        const double y = std::fma(zr + zr, zi, ci);
        if (ci == 0 || std::abs(Low13(y) - 0x1000) > 3 || Low13(y) == 0x1000)
            continue;
        if (within && near < 120 && std::fabs(ci) < 1008 * std::fabs(y)) {
            cases.push_back(LaneCase{0.25, ci, StateFor(zr, zi)});
            ++near;
        } else if (!within && differ < 60 && Stored(y) != exact::MulAddStore(zr + zr, zi, ci).value) {
            cases.push_back(LaneCase{0.25, ci, StateFor(zr, zi)});
            ++differ;
        }
    }
    EXPECT_EQ(near, 120);
    EXPECT_EQ(differ, 60);
    ExpectStepsExact(cases);
}

// --- Stores below 2^-128 ---

TEST(FastRenderLaneRange, ATinyExactZRealIsFlushedToZero)
{
    // One step from z = c: ZReal = (CReal^2 - CImag^2) + CReal, with
    // CImag^2 = 2^-125 (1.125) cancelling CReal's 2^-125 (1.125) but for
    // 2^-164: a sum formed exactly in doubles whose 40-bit store is +0, as
    // everything below 2^-128 is. ZImag and the squares are in range or
    // flushed themselves.
    const double cr = 0x1.2000000002p-125, ci = 0x1.8p-63;
    OrbitValues z = StateFor(cr, ci);
    bool escaped = false;
    ASSERT_TRUE(ExactIterationStep(cr, ci, z, escaped));
    ASSERT_EQ(z.zReal, 0.0); // the case is what the test is about
    ExpectStepsExact({LaneCase{cr, ci, StateFor(cr, ci)}, LaneCase{-cr, ci, StateFor(-cr, ci)}});
}

// --- Whole runs of the kernels ---

// Pixels handed out in chunks of up to 128, as the driver does; their
// results in order.
class Pixels : public fastrender::ChunkSource {
public:
    explicit Pixels(const std::vector<std::pair<double, double>>& c) : m_results(c.size())
    {
        for (const auto& [cr, ci] : c) {
            m_cr.push_back(cr);
            m_crSq.push_back(exact::MulStore(cr, cr).value);
            m_ci.push_back(ci);
            m_ciSq.push_back(exact::MulStore(ci, ci).value);
        }
        m_kinds.assign(c.size(), fastrender::kLane);
    }
    Fetch Next(fastrender::Chunk& chunk, bool) override
    {
        if (m_next == m_cr.size())
            return Fetch::End;
        // A chunk is one row: pixels of one CImag.
        std::size_t end = m_next + 1;
        while (end < m_cr.size() && end - m_next < 128 && m_ci[end] == m_ci[m_next])
            ++end;
        chunk.cReal = &m_cr[m_next];
        chunk.cRealSq = &m_crSq[m_next];
        chunk.columnKind = &m_kinds[m_next];
        chunk.cImag = m_ci[m_next];
        chunk.cImagSq = m_ciSq[m_next];
        chunk.rowKind = fastrender::kLane;
        chunk.count = static_cast<int>(end - m_next);
        chunk.out = &m_results[m_next];
        chunk.id = m_next;
        m_next = end;
        return Fetch::Got;
    }
    void Done(const fastrender::Chunk& chunk) override { m_done += chunk.count; }
    const std::vector<fastrender::PixelResult>& Results() const { return m_results; }
    std::size_t DonePixels() const { return m_done; }

private:
    std::vector<double> m_cr, m_crSq, m_ci, m_ciSq;
    std::vector<std::uint8_t> m_kinds;
    std::vector<fastrender::PixelResult> m_results;
    std::size_t m_next = 0, m_done = 0;
};

// A pixel's exact steps from z = c until it escapes or reaches the bound.
fastrender::PixelResult ExactPixel(double cr, double ci, std::uint64_t bound)
{
    fastrender::PixelResult r;
    OrbitValues z = StateFor(cr, ci);
    bool escaped = false;
    std::uint64_t j = 0;
    do {
        EXPECT_TRUE(ExactIterationStep(cr, ci, z, escaped));
        ++j;
    } while (!escaped && j < bound);
    r.z = z;
    r.steps = j;
    r.escaped = escaped;
    return r;
}

void ExpectSameResult(const fastrender::PixelResult& got, const fastrender::PixelResult& expected)
{
    EXPECT_EQ(got.status, fastrender::kFinished);
    EXPECT_EQ(got.steps, expected.steps);
    EXPECT_EQ(got.escaped, expected.escaped);
    EXPECT_EQ(got.z, expected.z);
}

// Orbits that end in a short cycle: period 2 with one of its steps left to
// the scalar code, and interior points of the main cardioid (a fixed point)
// and of the bulbs of periods 2, 3 and 4.
const double kPeriodic[][2] = {{-0.9952000000002954, 9.5367431640625e-07},
                               {-0.99759999999969295, 1.7711094447547121e-06},
                               {-1, 1.6348702566969242e-06},
                               {-0.2, 0.1},
                               {-1.05, 0.02},
                               {-0.12, 0.74},
                               {-1.31, 0.01}};

TEST(FastRenderKernelRuns, PeriodicOrbitsEndAtTheBoundInEveryPhase)
{
    // Each orbit starts after 0 to 11 pixels that escape at once, so that its
    // steps meet the comparisons and saves in every phase and its lane
    // finishes next to other lanes; the step bounds run from before the
    // cycles are found to well after, so that the steps left when one is
    // found take every remainder modulo the period (none left, one, more),
    // and the bound falls on the steps right after it is found as well.
    std::vector<std::pair<double, double>> c;
    for (const auto& p : kPeriodic) {
        const double cr = Stored(p[0]), ci = Stored(p[1]);
        for (int before = 0; before < 12; ++before) {
            for (int k = 0; k < before; ++k)
                c.emplace_back(3.0, ci);
            c.emplace_back(cr, ci);
        }
    }
    for (std::uint64_t bound = 30; bound < 330; bound += bound < 200 ? 1 : 7) {
        std::vector<fastrender::PixelResult> expected;
        for (const auto& [cr, ci] : c)
            expected.push_back(ExactPixel(cr, ci, bound));
        for (const auto& [name, kernel] : Kernels()) {
            SCOPED_TRACE(testing::Message() << name << ", bound " << bound);
            Pixels pixels(c);
            kernel(fastrender::KernelParams{bound, true}, pixels);
            ASSERT_EQ(pixels.DonePixels(), c.size());
            for (std::size_t i = 0; i < c.size(); ++i) {
                SCOPED_TRACE(testing::Message()
                             << "pixel " << i << std::hexfloat << " c " << c[i].first << " " << c[i].second);
                ExpectSameResult(pixels.Results()[i], expected[i]);
                if (HasFailure())
                    return;
            }
        }
    }
}

TEST(FastRenderKernelRuns, MixedPixelsMatchTheExactSteps)
{
    // Rows of pixels from regions where lanes finish at every step and steps
    // are left to the scalar code now and then: the edge of the set, rows
    // right next to the real axis (CImag tiny or 0, where ZImag cancels and
    // squares run small) and the cusp; with and without cycle detection.
    std::vector<std::pair<double, double>> c;
    auto row = [&](double ci, double from, double to, int count) {
        for (int i = 0; i < count; ++i)
            c.emplace_back(Stored(from + (to - from) * i / count), Stored(ci));
    };
    for (int y = 0; y < 24; ++y) {
        row(-1.2 + 0.1 * y, -2.1, 0.6, 96);
        row(0.0979 + 0.0002 * y, -0.7692, -0.7632, 64);
    }
    for (double ci : {0.0, 0x1p-40, -0x1p-52, 0x1p-20})
        row(ci, -2.0, 0.3, 160);
    row(0x1p-30, -0.76, -0.74, 200);
    for (std::uint64_t bound : {255, 1000}) {
        std::vector<fastrender::PixelResult> expected;
        for (const auto& [cr, ci] : c)
            expected.push_back(ExactPixel(cr, ci, bound));
        for (const auto& [name, kernel] : Kernels()) {
            for (bool cycles : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << name << ", bound " << bound << (cycles ? "" : ", no cycles"));
                Pixels pixels(c);
                kernel(fastrender::KernelParams{bound, cycles}, pixels);
                ASSERT_EQ(pixels.DonePixels(), c.size());
                for (std::size_t i = 0; i < c.size(); ++i) {
                    SCOPED_TRACE(testing::Message() << "pixel " << i << std::hexfloat << " c " << c[i].first
                                                    << " " << c[i].second);
                    ExpectSameResult(pixels.Results()[i], expected[i]);
                    if (HasFailure())
                        return;
                }
            }
        }
    }
}

} // namespace
