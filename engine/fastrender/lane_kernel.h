#pragma once
// The lane kernel, written once over a vector backend V and instantiated in
// one translation unit per instruction set (compiled with that set's flags).
// Those units include run_lanes.h, after defining the backend. The lanes'
// bookkeeping (pixels, results, chunks) is in lane_pixels.h, the scalar step
// of flagged lanes in scalar_step.h, and the members that handle lanes that
// finish or are flagged in lane_kernel_events.h.
//
// A backend provides N lanes of doubles (D), of 64-bit integers (I) and a lane
// mask (M), whether single operations can be rounded up and down
// (kDirected), whether the processor has PREFETCHW (kPrefetchResults, see
// lane_pixels.h), and these operations (all lane-wise):
//   SetD, SetI, LoadD, StoreD, LoadI, StoreI, MaskStoreD, MaskStoreI (where
//   the mask is set), Add, Sub, Mul, Div, Fma, Fms (a * b - c, rounded once),
//   MulAdd (a * b + c, rounded once or twice), Abs,
//   MaxAbs (max(|a|, |b|)), Bits, FromBits, AddI, SubI, OrI,
//   OrAnd (a | (b & c)), AndOr ((a & b) | c), AndI, SrlI3 (a >> 3, logical),
//   SelectD(m, a, b) (m ? a : b), ExpandLoadIn(v, m, p) (the lanes of m,
//   lowest first, from p[0], p[1], ...), ExpandI(m, v) (likewise from v's
//   lanes 0, 1, ...; the others 0), EqD, GtD, GeD, EqDAnd(m, a, b)
//   (m && a == b), LtDIn likewise, GeIAnd (signed, likewise),
//   NotHalfwayIn(m, a) (m && the low 13 bits of a are not all 0),
//   NoneHalfwayIn(m, a, b, c) (likewise for all three),
//   SignClearIn(m, a) (m && a >= 0), AndNot (~a & b), SignBits (sign bit ->
//   bit per lane), ToBits (mask -> bit per lane), FromBitsMask; with
//   kDirected also SubUp, AddUp, AddDown (rounded towards +inf or -inf) and
//   SubDownIn(old, m, a, b) (m ? a - b rounded down : old); without it
//   Differs(a, b, c, d) (sign set when a != b or c != d).
//
// Why each shortcut of the step is exact: docs/fast-renderer.md §2 (the step
// in doubles), §3 (flush to +0, overflow, escape); the layout of the work in
// the registers: §4; cycle detection: §5.

#include "engine/exact_step.h"
#include "engine/fastrender/lane_pixels.h"
#include "engine/fastrender/lanes.h"
#include "engine/fastrender/scalar_step.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

// Lambdas in the stepping loop are inlined whatever the compiler's estimate.
#define INLINE __attribute__((always_inline))

namespace fastrender {

template <class V, int G, bool kCycles> class LaneKernel : LanePixels<V::N, G, V::kPrefetchResults> {
    using Base = LanePixels<V::N, G, V::kPrefetchResults>;
    using Base::Finish;
    using Base::FinishChunks;
    using Base::Idle;
    using Base::m_active;
    using Base::m_current;
    using Base::m_ended;
    using Base::m_groupInFlight;
    using Base::m_inFlight;
    using Base::m_laneActive;
    using Base::m_outAt;
    using Base::m_params;
    using Base::m_source;
    using Base::Take;
    using Base::TakeNext;
    using typename Base::Active;

public:
    static constexpr int N = V::N;
    static constexpr int kLanes = N * G;

    LaneKernel(const KernelParams& params, ChunkSource& source) : Base(params, source)
    {
        for (int gi = 0; gi < G; ++gi)
            for (int i = 0; i < N; ++i)
                SetIdle(gi, i);
    }

    void Run()
    {
        for (int gi = 0; gi < G; ++gi)
            RefillIdle(gi);
        std::uint64_t polled = 0;
        while (m_inFlight > 0 || !m_ended) {
            FinishChunks();
            if (m_step - polled >= kStepsPerPoll || m_inFlight == 0) {
                polled = m_step;
                if (m_source.Cancelled())
                    return;
            }
            // Lanes left idle while no chunk could be had: try again.
            if (m_inFlight < kLanes && !m_ended) {
                for (int gi = 0; gi < G; ++gi)
                    RefillIdle(gi);
                if (m_inFlight == 0)
                    continue;
            }
            // With one group alone at work (the last long pixels), step it alone.
            Exit exit;
            if (G == 2 && m_groupInFlight[G - 1] == 0)
                exit = Steps<0, 1>();
            else if (G == 2 && m_groupInFlight[0] == 0)
                exit = Steps<G - 1, 1>();
            else
                exit = Steps<0, G>();
            if (exit == Exit::Flags)
                StepFlagged();
            else if (exit == Exit::Events)
                for (int gi = m_exitFirst; gi < m_exitFirst + m_exitCount; ++gi)
                    HandleEvents(gi, m_event[gi]);
        }
        FinishChunks();
    }

    // One step for `count` independent lanes, for tests: the vector step with
    // its settling of ties and its exact recomputation of flagged lanes. `ok`
    // false: a store overflowed.
    static void StepArrays(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                           int count);

private:
    using D = typename V::D;
    using I = typename V::I;
    using M = typename V::M;

    // The registers of one group of lanes: its orbits. (Their c and limits
    // are read from the home at every step, as operands of the operations
    // that use them: this leaves the registers to what changes.)
    struct Group {
        D zr, zi, zr2, zi2;
        I j; // steps done
    };

    // A group's lanes in memory, where everything rare works on them.
    struct Home {
        alignas(64) double cr[N], ci[N];
        alignas(64) double lim[N];      // a new ZImagSq below this is recomputed (ImagSqLimit)
        alignas(64) double crScaled[N]; // |CReal| kSumScale (without directed roundings)
        alignas(64) double zr[N], zi[N], zr2[N], zi2[N];
        alignas(64) std::int64_t j[N];
    };

    // A step as computed: the new state, and what the lanes' tests need.
    struct Next {
        D zr, zi, zr2, zi2;
        D sum; // ZRealSq + ZImagSq
        I j;
        I scalar;       // sign set: the lane needs its scalar step (besides a halfway ZImag)
        I yb, sib, srb; // the bit patterns rounded to 40 bits (ZImag, the squares) before clearing
    };

    struct NextHome {
        alignas(64) double zr[N], zi[N], zr2[N], zi2[N];
        std::uint32_t flag = 0; // the lanes to recompute in scalar code
    };

    // A group's orbit values and counts before the step (a lane flagged in
    // it is stepped again from there).
    struct Start {
        alignas(64) double zr[N], zi[N], zr2[N], zi2[N];
        alignas(64) std::int64_t j[N];
    };

    // Lanes of a group that need attention after a step: escaped (in
    // doubles), at the step bound, back at a saved state or overflowed
    // (done), and of those the ones back at the saved state and the ones
    // whose store overflowed.
    struct Event {
        std::uint32_t done = 0;
        std::uint32_t back = 0;
        std::uint32_t err = 0;
    };

    // The current chunk as the stepping loop hands out its pixels, in
    // locals of the loop (so that a refill's loads need no loads first);
    // taken back into the chunk when the loop is left.
    struct Cursor {
        const double* cr = nullptr; // the next pixel's CReal
        const double* crSq = nullptr;
        PixelResult* out = nullptr;
        double ci = 0, ciSq = 0, lim = 0;
        int left = 0;  // pixels still to hand out, 0 when the refill may not take from the chunk
        int taken = 0; // pixels handed out
    };

    Cursor MakeCursor() const
    {
        Cursor c;
        if (m_current >= 0 && m_active[m_current].allLanes) {
            const Active& a = m_active[m_current];
            c.cr = a.chunk.cReal + a.next;
            c.crSq = a.chunk.cRealSq + a.next;
            c.out = a.chunk.out + a.next;
            c.ci = a.chunk.cImag;
            c.ciSq = a.chunk.cImagSq;
            c.lim = a.imagSqLimit;
            c.left = a.chunk.count - a.next;
        }
        return c;
    }

    enum class Exit { Visit, Flags, Events };

    static constexpr std::uint32_t kAllLanes = (1u << N) - 1;

    // Steps between two visits of the outer loop at most (it refills idle
    // lanes), and between two polls for cancellation at least.
    static constexpr std::uint32_t kStepsPerVisit = 1024;
    static constexpr std::uint64_t kStepsPerPoll = 1024;
    // Cycle detection (exact; docs/fast-renderer.md §5): every kCompareEvery
    // steps of all lanes together each lane compares its state with the one
    // it saved; every kSaveEvery steps a lane whose save is due saves it, the
    // first from step kSaveFirst, then every kSaveGap + steps / 8.
    static constexpr std::uint64_t kCompareEvery = 8;
    static constexpr std::uint64_t kSaveEvery = 64;
    static constexpr std::int64_t kSaveFirst = 32;
    static constexpr std::int64_t kSaveGap = 32;
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t kIdleStep = -(std::int64_t{1} << 62); // never reaches the step bound

    // The scale s of the bound on ZReal's error (docs/fast-renderer.md §2.4).
    static constexpr double kSumScale = V::kDirected ? 2 * kSumErrorScale : kSumErrorScale;
    static constexpr std::int64_t kClear13 = ~std::int64_t{0x1FFF};
    static constexpr std::int64_t kExponent = 0x7FF0000000000000;
    static constexpr std::int64_t kTinySquare = 0x3800000000000000; // 2^-127
    static constexpr std::int64_t kFour = 0x4010000000000000;       // 4.0

    // Calls f with std::integral_constant<int, k> for k = 0 .. Count - 1.
    template <int Count, class F> [[gnu::always_inline]] static void ForGroups(F&& f)
    {
        [&]<int... k>(std::integer_sequence<int, k...>) INLINE
        {
            (f(std::integral_constant<int, k>{}), ...);
        }
        (std::make_integer_sequence<int, Count>{});
    }

    // The low 13 bits of a bit pattern bumped by 0x1000 cleared: the value
    // rounded to 40 bits, ties away from zero.
    static D Round40(I bumped) { return V::FromBits(V::AndI(bumped, V::SetI(kClear13))); }

    // The step. Tests with a single outcome per lane are formed as sign bits
    // of 64-bit values (set: the lane needs its scalar step) and joined with
    // bitwise logic ("a < b" for doubles of one sign: the sign of the
    // difference of their bit patterns); Good and Ok turn them into lane
    // masks.
    [[gnu::always_inline]] static Next Compute(const Group& g, const Home& h)
    {
        Next n;
        const D cr = V::LoadD(h.cr), ci = V::LoadD(h.ci);
        const I bump = V::SetI(0x1000);

        const D y = V::Fma(V::Add(g.zr, g.zr), g.zi, ci);
        n.yb = V::AddI(V::Bits(y), bump);
        n.zi = Round40(n.yb);

        D dd, x;
        I inexact; // sign set: a sum rounded (as it counts, see above)
        if constexpr (V::kDirected) {
            dd = V::SubUp(g.zr2, g.zi2);
            const M counts = V::GtD(g.zi2, V::Mul(g.zr2, V::SetD(0x1p-66)));
            const D ddDown = V::SubDownIn(dd, counts, g.zr2, g.zi2);
            x = V::AddUp(dd, cr);
            inexact = V::Bits(V::Sub(V::AddDown(ddDown, cr), x));
        } else {
            dd = V::Sub(g.zr2, g.zi2);
            x = V::Add(dd, cr);
            const I sumRounded = V::Differs(V::Sub(x, cr), dd, V::Sub(x, dd), cr);
            const I diffRounded = V::Differs(V::Sub(g.zr2, dd), g.zi2, V::Add(dd, g.zi2), g.zr2);
            const I diffCounts = V::Bits(V::Sub(V::Mul(g.zr2, V::SetD(0x1p-66)), g.zi2));
            inexact = V::OrAnd(sumRounded, diffRounded, diffCounts);
        }
        n.zr = Round40(V::AddI(V::Bits(x), bump));
        // x closer to its halfway point than the bound.
        const D half = V::FromBits(V::AndOr(V::Bits(x), V::SetI(kClear13), bump));
        D bound;
        if constexpr (V::kDirected)
            bound = V::Mul(V::MaxAbs(dd, x), V::SetD(kSumScale));
        else // max(|dd|, |x|) <= |dd| + |CReal| (up to x's rounding, which the scale covers)
            bound = V::MulAdd(V::Abs(dd), V::SetD(kSumScale), V::LoadD(h.crScaled));
        const I near = V::SubI(V::Bits(V::Abs(V::Sub(x, half))), V::Bits(bound));

        const D si = V::Mul(n.zi, n.zi);
        const D sr = V::Mul(n.zr, n.zr);
        n.sib = V::AddI(V::Bits(si), bump);
        n.srb = V::AddI(V::Bits(sr), bump);
        n.zi2 = Round40(n.sib);
        n.zr2 = Round40(n.srb);
        // ZImagSq below the row's limit, ZRealSq below 2^-127, or ZReal near
        // its halfway point after a rounded sum.
        const I small = V::OrI(V::SubI(V::Bits(si), V::Bits(V::LoadD(h.lim))),
                               V::SubI(V::Bits(sr), V::SetI(kTinySquare)));
        n.scalar = V::OrAnd(small, inexact, near);
        // A sum of exactly 4 in doubles counts as an escape here and is
        // settled exactly where escapes are handled (see EscapedExactly).
        n.sum = V::Add(n.zr2, n.zi2);
        n.j = V::AddI(g.j, V::SetI(1));
        return n;
    }

    // Lanes (of `live`) that need no scalar step.
    [[gnu::always_inline]] static M Good(const Next& n, M live)
    {
        return V::SignClearIn(V::NotHalfwayIn(live, n.yb), n.scalar);
    }
    // Those that need no tie settled either.
    [[gnu::always_inline]] static M Ok(const Next& n, M live)
    {
        return V::SignClearIn(V::NoneHalfwayIn(live, n.yb, n.sib, n.srb), n.scalar);
    }

    // Squares on a halfway point in the lanes of `live`, settled by the
    // remainders of the products (docs/fast-renderer.md §2.2).
    [[gnu::always_inline]] static void FixTies(Next& n, M live)
    {
        n.zi2 = FixTie(n.zi, n.sib, n.zi2, live);
        n.zr2 = FixTie(n.zr, n.srb, n.zr2, live);
        n.sum = V::Add(n.zr2, n.zi2);
    }

    [[gnu::always_inline]] static D FixTie(D z, I bumped, D rounded, M live)
    {
        const D s = V::Mul(z, z);
        const D rest = V::Fms(z, z, s);
        // -ulp64(s) / 2: s's power of two times -2^-64.
        const D limit = V::Mul(V::FromBits(V::AndI(V::Bits(s), V::SetI(kExponent))), V::SetD(-0x1p-64));
        const M down = V::LtDIn(V::AndNot(V::NotHalfwayIn(live, bumped), live), rest, limit);
        return V::SelectD(down, V::FromBits(V::AndI(V::Bits(s), V::SetI(kClear13))), rounded);
    }

    static Group Load(const Home& h)
    {
        Group g;
        g.zr = V::LoadD(h.zr);
        g.zi = V::LoadD(h.zi);
        g.zr2 = V::LoadD(h.zr2);
        g.zi2 = V::LoadD(h.zi2);
        g.j = V::LoadI(h.j);
        return g;
    }

    static void Store(Home& h, const Group& g)
    {
        V::StoreD(h.zr, g.zr);
        V::StoreD(h.zi, g.zi);
        V::StoreD(h.zr2, g.zr2);
        V::StoreD(h.zi2, g.zi2);
        V::StoreI(h.j, g.j);
    }

    static void StoreStart(Start& s, const Group& g)
    {
        V::StoreD(s.zr, g.zr);
        V::StoreD(s.zi, g.zi);
        V::StoreD(s.zr2, g.zr2);
        V::StoreD(s.zi2, g.zi2);
        V::StoreI(s.j, g.j);
    }

    static void StoreNext(NextHome& h, const Next& n, std::uint32_t flag)
    {
        V::StoreD(h.zr, n.zr);
        V::StoreD(h.zi, n.zi);
        V::StoreD(h.zr2, n.zr2);
        V::StoreD(h.zi2, n.zi2);
        h.flag = flag;
    }

    // Runs up to kStepsPerVisit steps on the groups First .. First + Count - 1
    // with their state in registers. Nothing in the loop calls a function
    // (every vector register is lost across a call), and the finished lanes
    // of the common case are handled with few registers (DoneFast): whatever
    // needs more leaves the loop, with the state in the homes.
    //
    // A lane that finishes is handled after the next step, which it takes
    // as well (its result is the state stored before that step): the branch
    // then tests values computed a step earlier and is settled long before
    // the step it guards, so that taking it costs little.
    template <int First, int Count> [[gnu::always_inline]] Exit Steps()
    {
        // Groups are indexed by constants only (ForGroups), so that the
        // compiler keeps them in registers rather than in an array in memory.
        Group g[Count];
        ForGroups<Count>([&](auto k) INLINE { g[k] = Load(m_home[First + k]); });
        const I last = V::SetI(static_cast<std::int64_t>(m_params.stepBound) - 1);
        const I four = V::SetI(kFour - 1);
        const M all = V::FromBitsMask(kAllLanes);
        std::uint64_t step = m_step;
        Exit exit = Exit::Visit;
        Cursor cursor = MakeCursor();
        // Lanes that finished at the previous step (pend), and those of them
        // back at their saved state; the lanes that finished at this step.
        std::uint32_t pend[Count] = {}, pendBack[Count] = {}, done[Count] = {}, back[Count] = {};
        bool stale = false; // left after a step that the pending lanes took as well
        for (std::uint32_t n = 0; n < kStepsPerVisit; ++n) {
            ++step;
            std::uint32_t scalar = 0, flagged[Count];
            ForGroups<Count>([&](auto k) INLINE {
                // (Stores are cheap here, and keep the old state out of the
                // registers until the step is known to need it.)
                StoreStart(m_start[First + k], g[k]);
                Next next = Compute(g[k], m_home[First + k]);
                // Lanes that finished at the previous step took this one in
                // vain, but for those back at a saved state: they may go on
                // from it, so it must be exact.
                const std::uint32_t live = kAllLanes & ~(pend[k] & ~pendBack[k]);
                flagged[k] = 0;
                if (live & ~V::ToBits(Ok(next, all))) [[unlikely]] {
                    FixTies(next, V::FromBitsMask(live));
                    flagged[k] = live & ~V::ToBits(Good(next, all));
                    scalar |= flagged[k];
                }
                // Committed for all; flagged lanes are redone outside, from
                // the state before the step.
                Commit(g[k], next);
                // Sign set: at the step bound (j >= bound; idle lanes count
                // from far below 0), or squares summing to 4 or more.
                done[k] = live & V::SignBits(V::OrI(V::SubI(last, g[k].j), V::SubI(four, V::Bits(next.sum))));
                back[k] = 0;
            });
            if (scalar) [[unlikely]] {
                ForGroups<Count>([&](auto k) INLINE {
                    // (Pending lanes go back to their state before the step.)
                    m_flagged[First + k] = flagged[k] & ~pend[k];
                    done[k] = back[k] = 0; // told again outside
                });
                stale = true;
                exit = Exit::Flags;
                break;
            }
            if constexpr (kCycles) {
                if ((step & (kCompareEvery - 1)) == 0) {
                    const bool save = (step & (kSaveEvery - 1)) == 0;
                    ForGroups<Count>([&](auto k) INLINE {
                        back[k] = CompareAndSave(First + k, g[k], save, kAllLanes & ~done[k] & ~pend[k]);
                    });
                }
            }
            std::uint32_t anyPend = 0;
            ForGroups<Count>([&](auto k) INLINE { anyPend |= pend[k]; });
            if (anyPend) [[unlikely]] {
                int needed = 0;
                std::uint32_t slow = 0;
                ForGroups<Count>([&](auto k) INLINE {
                    needed += std::popcount(pend[k]);
                    if (pend[k])
                        slow |= pend[k] & ~pendBack[k] &
                                V::ToBits(V::EqD(V::Add(V::LoadD(m_start[First + k].zr2),
                                                        V::LoadD(m_start[First + k].zi2)),
                                                 V::SetD(4.0)));
                });
                if (slow || m_queued + Count > kQueue || needed > cursor.left) {
                    stale = true;
                    exit = Exit::Events;
                    break;
                }
                ForGroups<Count>([&](auto k) INLINE {
                    if (pend[k])
                        g[k] = DoneFast(First + k, g[k], pend[k], pendBack[k], done[k], cursor);
                });
            }
            ForGroups<Count>([&](auto k) INLINE {
                pend[k] = done[k] | back[k];
                pendBack[k] = back[k];
                done[k] = back[k] = 0;
            });
        }
        return Leave<First, Count>(g, pend, pendBack, done, back, stale, exit, cursor, step);
    }

    // Leaves the stepping loop after `step`: the homes take the registers,
    // but the lanes still pending when left in the middle (`stale`): they
    // took a step after they finished, and go back to the state stored
    // before it. All finished lanes are then events.
    template <int First, int Count>
    [[gnu::always_inline]] Exit Leave(const Group (&g)[Count], const std::uint32_t (&pend)[Count],
                                      const std::uint32_t (&pendBack)[Count],
                                      const std::uint32_t (&done)[Count], const std::uint32_t (&back)[Count],
                                      bool stale, Exit exit, const Cursor& cursor, std::uint64_t step)
    {
        std::uint32_t events = 0;
        ForGroups<Count>([&](auto k) INLINE {
            Home& h = m_home[First + k];
            Store(h, g[k]);
            if (stale && pend[k]) {
                const Start& s = m_start[First + k];
                const M m = V::FromBitsMask(pend[k]);
                V::StoreD(h.zr, V::SelectD(m, V::LoadD(s.zr), V::LoadD(h.zr)));
                V::StoreD(h.zi, V::SelectD(m, V::LoadD(s.zi), V::LoadD(h.zi)));
                V::StoreD(h.zr2, V::SelectD(m, V::LoadD(s.zr2), V::LoadD(h.zr2)));
                V::StoreD(h.zi2, V::SelectD(m, V::LoadD(s.zi2), V::LoadD(h.zi2)));
                V::StoreI(h.j,
                          V::Bits(V::SelectD(m, V::FromBits(V::LoadI(s.j)), V::FromBits(V::LoadI(h.j)))));
            }
            m_event[First + k] = Event{pend[k] | done[k] | back[k], pendBack[k] | back[k], 0};
            events |= m_event[First + k].done;
        });
        if (exit == Exit::Visit && events)
            exit = Exit::Events;
        // (The chunk takes its pixels handed out before their results come.)
        if (cursor.taken) {
            Active& a = m_active[m_current];
            a.next += cursor.taken;
            a.pending += cursor.taken;
        }
        if (m_queued)
            WriteResults();
        m_step = step;
        m_exitFirst = First;
        m_exitCount = Count;
        return exit;
    }

    [[gnu::always_inline]] static void Commit(Group& g, const Next& n)
    {
        g.zr = n.zr;
        g.zi = n.zi;
        g.zr2 = n.zr2;
        g.zi2 = n.zi2;
        g.j = n.j;
    }

    // At a comparison step: the lanes back at their saved state. With
    // `save`, the others whose save is due save their state (the lanes found
    // keep theirs: their period is taken from it).
    [[gnu::always_inline]] std::uint32_t CompareAndSave(int gi, const Group& g, bool save,
                                                        std::uint32_t live);

    // Lanes back at their saved state skip whole periods: the count jumps
    // ahead so that the steps left (fewer than a period) bring the lane to
    // the state it has at its last step. False when no step is left: the
    // pixel is finished.
    bool SkipPeriods(int gi, int i, std::int64_t& j);

    // Lane i of group gi, outside the stepping loop: back at its saved state
    // (true), or else saving it when its save is due. For lanes that leave
    // the loop at every step (their squares sum to exactly 4), whatever the
    // step: a state met again is periodic whenever it is compared.
    bool BackAtSavedLane(int gi, int i);

    // The lanes of a group that finished at the previous step, in the
    // common case (escaped, at the step bound or back at a saved state, and
    // refilled from the current chunk, which takes no pixel outside lanes):
    // their state from before this step goes to the queue of results, and
    // the next pixels come in, in the registers. Lanes back at a saved state
    // skip whole periods (as SkipPeriods) and go on, this step counted, unless
    // no step is left; one that reaches the bound by this step is added to
    // `done`, and refilled lanes are taken out of it. Vector operations,
    // stores and a few counters only, so that the stepping loop keeps its
    // registers.
    [[gnu::always_inline]] Group DoneFast(int gi, Group g, std::uint32_t ended, std::uint32_t back,
                                          std::uint32_t& done, Cursor& cursor);

    // Integers from 0 to below 2^52 as doubles and back, exactly.
    static D ToDouble(I v);
    static I FromDouble(D v);

    // Writes the queued results out (outside the stepping loop).
    [[gnu::noinline]] void WriteResults();

    void ResetCycles(int gi, int i);

    // Recomputes the flagged lanes of a step (old state in h, step in n) in
    // scalar code; returns the lanes whose store overflowed (their state is
    // then 0).
    [[gnu::noinline]] static std::uint32_t FixFlagged(const Home& h, NextHome& n);

    // Finishes a step left because lanes were flagged: they are stepped in
    // scalar code from the state before the step, then the step's events
    // are handled. (The step is counted in m_step already, and committed
    // in the homes for the other lanes.)
    [[gnu::noinline]] void StepFlagged();

    // The lanes of group gi that need attention after a step, in every case.
    [[gnu::noinline]] void HandleEvents(int gi, const Event& e);

    void SetIdle(int gi, int i);

    // Puts the next pixel into lane i of group gi; leaves the lane idle when
    // no pixel can be had now.
    void Refill(int gi, int i);

    [[gnu::noinline]] void RefillIdle(int gi);

    // Results of finished lanes not yet written: a group's registers at the
    // step that finished them, where they were going and to which chunk they
    // belong.
    struct Finished {
        alignas(64) double zr[N], zi[N], zr2[N], zi2[N];
        alignas(64) std::int64_t j[N], out[N], active[N];
        std::uint32_t lanes = 0, escaped = 0;
    };
    static constexpr int kQueue = 32;
    // Byte offsets of consecutive results, one per lane.
    alignas(64) static constexpr auto kResultOffsets = [] {
        std::array<std::int64_t, N> o{};
        for (int i = 0; i < N; ++i)
            o[i] = i * static_cast<std::int64_t>(sizeof(PixelResult));
        return o;
    }();

    Finished m_queue[kQueue];
    int m_queued = 0;
    std::uint64_t m_step = 0; // steps done by all lanes together
    Home m_home[G];
    // Where the loop was left: the groups it ran, their computed step (when
    // flagged) and their events.
    int m_exitFirst = 0;
    int m_exitCount = 0;
    Start m_start[G];
    std::uint32_t m_flagged[G] = {}; // the lanes to redo in scalar code
    Event m_event[G];
    // Cycle detection, per group and lane: the state saved at step sj, and
    // the step from which the next save is due.
    alignas(64) double m_sr[G][N];
    alignas(64) double m_si[G][N];
    alignas(64) std::int64_t m_sj[G][N];
    alignas(64) std::int64_t m_ns[G][N];
};

} // namespace fastrender
