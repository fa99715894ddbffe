#pragma once
// The lane kernel, written once over a vector backend V and instantiated in
// one translation unit per instruction set (compiled with that set's flags).
// Include only from those units, after defining the backend.
//
// A backend provides N lanes of doubles (D), of 64-bit integers (I) and a lane
// mask (M), the number of steps between two handlings of finished lanes
// (kEventEvery), and these operations (all lane-wise):
//   SetD, SetI, LoadD, StoreD, LoadI, StoreI, MaskStoreD, MaskStoreI (where
//   the mask is set), Add, Sub, Mul, Fma, Abs, MaxAbs (max(|a|, |b|)), Bits,
//   FromBits, AddI, SubI, AndI, OrI, OrNotI (a | ~b), AndNotI (~a & b), Or3I
//   (a | b | c), OrAnd (a | (b & c)), AndOr ((a & b) | c), SrlI3 (a >> 3,
//   logical), AndKeep(a, b, old, m) (m ? a & b : old), AddKeep likewise,
//   Differs(a, b, c, d) (sign set when a != b or c != d), SignBits (sign bit
//   -> bit per lane), EqD, EqDAnd(m, a, b) (m && a == b), GeIAnd (signed,
//   likewise), AndNot (~a & b), ToBits (mask -> bit per lane), FromBitsMask,
//   GetLaneD / GetLaneI (lane i), SetLaneD / SetLaneI (v with lane i set).
//
// Why a step in doubles is exact. Every register is a Real48, so exactly a
// double. The reference rounds each operation to 64 bits (ties to even) and
// each store to 40 bits (ties away from zero). Here a value x (a double near
// the reference's value u) is rounded to 40 bits on its bit pattern: adding
// 0x1000 and clearing the low 13 bits rounds the magnitude to 40 bits, ties
// away. That gives the reference's result unless a 40-bit halfway point H
// lies between x and u or on u. Halfway points of x's binade lie on x's
// 53-bit grid, 2^13 units of x's last place (ulp) apart, so when |u - x| is
// below one ulp of x, only x = H itself (its low 13 bits read 0x1000) can
// round differently:
//  - A square: x is the exact product rounded once; u is it rounded to 64
//    bits. Both lie within half an ulp of the exact value.
//  - ZImag <- (ZReal * 2) * ZImag + CImag: x is the exact value rounded
//    once (fma); the reference rounds the product first. With |CImag| at
//    most 512 |x| the product is below 514 |x|, and the two 64-bit roundings
//    move u by at most 2^-64 (514 + 1) |x| < ulp/4 from the exact value, so
//    |u - x| < 3/4 ulp. Lanes with |CImag| > 512 |x| are recomputed.
//  - ZReal <- (ZRealSq - ZImagSq) + CReal: both sums are rounded to 53 bits.
//    When neither rounds (the common case: 40-bit operands whose sums need
//    few bits, often landing right on a halfway point) x is the exact value
//    and u = x. Otherwise the two sums are off by at most half an ulp of the
//    difference dd and of x, and the two 64-bit roundings add less than
//    2^-63 (|dd| + |x|): u lies within 2^-52 (1 + 2^-10) max(|dd|, |x|) of
//    x, and the lane is recomputed when x's own halfway point is that close.
//    (Only in the lowest interval of a binade is another halfway point
//    nearer, the one below, at least 2^11 ulps of x away; an error that
//    reaches it needs dd's ulp to be 2^12 ulps of x or more, and then the
//    bound reaches x's own halfway point as well.)
// Recomputed lanes take the same tests in scalar code, and the exact integer
// arithmetic (exact_step.h) for the assignments they flag.
// Stores below 2^-128 become +0: a ZImag or ZReal below 2^-63 is recomputed
// (ZImag through a limit of at least 2^-63 on |x|, ZReal through its square
// below 2^-127; CImag 0 keeps ZImag exactly 0, and no square of a value from
// 2^-63 up is flushed). Overflow cannot occur in a lane: pixels with |c| of
// 2^20 or more take no lane, and any other orbit stays below 2^84 until it
// escapes. A sum of squares of exactly 4 in doubles is settled exactly where
// escapes are handled.
//
// Layout of the work. Each thread keeps G groups of N lanes, every lane's
// state in vector registers. A step is computed for all lanes; a lane that
// finishes (escape, step bound, cycle) hands its result out and takes the
// next pixel right there, written into the registers lane by lane, without
// leaving the loop. Idle lanes hold a harmless state (z = 1, c = 0) that
// neither moves nor raises anything.

#include "engine/exact_step.h"
#include "engine/fastrender_lanes.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

// Lambdas in the stepping loop are inlined whatever the compiler's estimate.
#define INLINE __attribute__((always_inline))

namespace fastrender {

template <class V, int G, bool kCycles> class LaneKernel {
public:
    static constexpr int N = V::N;
    static constexpr int kLanes = N * G;

    LaneKernel(const KernelParams& params, ChunkSource& source) : m_params(params), m_source(source)
    {
        m_active.resize(kLanes + 2);
        m_finished.reserve(kLanes + 2);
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
    // its exact recomputation of flagged lanes. `ok` false: a store overflowed.
    static void StepArrays(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                           int count)
    {
        for (int base = 0; base < count; base += N) {
            const int n = count - base < N ? count - base : N;
            Home h;
            for (int i = 0; i < N; ++i) {
                const int k = base + (i < n ? i : 0);
                h.cr[i] = cReal[k];
                h.ci[i] = cImag[k];
                h.lim[i] = CImagLimit(cImag[k]);
                h.zr[i] = z[k].zReal;
                h.zi[i] = z[k].zImag;
                h.zr2[i] = z[k].zRealSq;
                h.zi2[i] = z[k].zImagSq;
                h.j[i] = 0;
            }
            NextHome next;
            StoreNext(next, Compute(Load(h), V::FromBitsMask(kAllLanes)));
            const std::uint32_t err = FixFlagged(h, next);
            for (int i = 0; i < n; ++i) {
                ok[base + i] = !((err >> i) & 1);
                escaped[base + i] = ((next.esc >> i) & 1) && EscapedExactly(next.zr2[i], next.zi2[i]);
                z[base + i] = OrbitValues{next.zr[i], next.zi[i], next.zr2[i], next.zi2[i]};
            }
        }
    }

private:
    using D = typename V::D;
    using I = typename V::I;
    using M = typename V::M;

    // The registers of one group of lanes.
    struct Group {
        D cr, ci;
        D lim; // a new ZImag below this in magnitude is recomputed (see CImagLimit)
        D zr, zi, zr2, zi2;
        I j; // steps done
    };

    // A group's registers in memory, where everything rare works on them.
    struct Home {
        alignas(64) double cr[N], ci[N], lim[N], zr[N], zi[N], zr2[N], zi2[N];
        alignas(64) std::int64_t j[N];
    };

    // A step as computed: the new state, the lanes whose squares sum to 4 or
    // more, and the lanes to recompute exactly.
    struct Next {
        D zr, zi, zr2, zi2;
        D sum;  // ZRealSq + ZImagSq
        I flag; // sign set: the lane is to be recomputed exactly
    };

    static std::uint32_t Flagged(const Next& n) { return V::SignBits(n.flag); }
    // Squares summing to 4 or more in doubles (see EscapedExactly).
    static std::uint32_t Escaping(const Next& n)
    {
        return ~V::SignBits(V::Bits(V::Sub(n.sum, V::SetD(4.0)))) & kAllLanes;
    }
    static constexpr std::uint32_t kAllLanes = (1u << N) - 1;

    struct NextHome {
        alignas(64) double zr[N], zi[N], zr2[N], zi2[N];
        std::uint32_t esc = 0, flag = 0;
    };

    // Lanes of a group that need attention after a step.
    struct Event {
        std::uint32_t done = 0; // escaped, at the step bound, back at a saved state, or overflowed
        std::uint32_t esc = 0;  // squares summing to 4 or more in doubles
        std::uint32_t err = 0;  // a store overflowed
        std::uint32_t back = 0; // back at the saved state
    };

    // A chunk with pixels in lanes or still to hand out.
    // (`next` and `pending` are kept apart: written separately, they would
    // otherwise be read as one, which a store to one of them just before
    // cannot serve.)
    struct Active {
        int next = 0; // first pixel not yet handed out
        Chunk chunk;
        double cImagLimit = 0;
        bool allLanes = false; // every pixel takes a lane
        bool used = false;
        int pending = 0; // pixels handed out and not finished
    };

    struct LaneInfo {
        int active = -1; // index into m_active; -1: idle lane
        PixelResult* out = nullptr;
    };

    enum class Exit { Visit, Flags, Events };

    // Steps between two visits of the outer loop at most (it refills idle
    // lanes), and between two polls for cancellation at least.
    static constexpr std::uint32_t kStepsPerVisit = 1024;
    static constexpr std::uint64_t kStepsPerPoll = 1024;
    // Cycle detection (exact). Every kCompareEvery steps (counted for all
    // lanes together) each lane's state is compared with the one it saved;
    // every kSaveEvery steps a lane whose next save is due saves its state.
    // A lane back at its saved state is periodic from there, and the steps
    // since the save are a period of it (a multiple of the shortest). Saves
    // come at comparison steps, so the distance to a later comparison is a
    // multiple of kCompareEvery, and every period p is found once the steps
    // between two saves reach a multiple of p and of kCompareEvery. They grow
    // with the lane's steps (the first from kSaveFirst, then every kSaveGap
    // + steps / 8), so that an orbit of any period that runs long is found
    // within about max(8 (entry step), 8 lcm(p, kCompareEvery)) steps of
    // entering its cycle.
    static constexpr std::uint64_t kCompareEvery = 4;
    static constexpr std::uint64_t kSaveEvery = 32;
    static constexpr std::int64_t kSaveFirst = 8;
    static constexpr std::int64_t kSaveGap = 32;
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    static constexpr std::int64_t kIdleStep = -(std::int64_t{1} << 62); // never reaches the step bound

    // 2^-52 (1 + 2^-8): bounds the distance between ZReal's double and the
    // reference's value through max(|dd|, |x|) (see the top of this file).
    static constexpr double kSumErrorScale = 0x1.01p-52;

    // The limit on |ZImag| for a row: |CImag| 2^-9 (cancellation), at least
    // 2^-63 (a smaller ZImag may square below 2^-127); 0 for CImag 0, whose
    // ZImag stays exactly 0.
    static double CImagLimit(double ci) { return ci == 0 ? 0.0 : std::fmax(std::fabs(ci) * 0x1p-9, 0x1p-63); }

    // Calls f with std::integral_constant<int, k> for k = 0 .. Count - 1.
    template <int Count, class F> [[gnu::always_inline]] static void ForGroups(F&& f)
    {
        [&]<int... k>(std::integer_sequence<int, k...>) INLINE
        {
            (f(std::integral_constant<int, k>{}), ...);
        }
        (std::make_integer_sequence<int, Count>{});
    }

    static D Round40(I bumped) { return V::FromBits(V::AndI(bumped, V::SetI(~0x1FFFLL))); }

    // Lanes are handled kEventEvery steps at a time: a lane that finishes
    // within them pauses (keeps its state and count) until then, so that
    // the loop branches on finished lanes only once in so many steps.
    static constexpr int kEventEvery = V::kEventEvery;

    static D RoundIn(I bumped, D old, M keep)
    {
        if constexpr (kEventEvery > 1)
            return V::AndKeep(bumped, V::SetI(~0x1FFFLL), old, keep);
        else
            return Round40(bumped);
    }

    // The lanes' tests are formed as sign bits of 64-bit values (set: the
    // lane needs the exact step) and joined with bitwise logic; only the
    // result becomes a lane mask. (The processor turns comparisons into
    // masks one at a time, but does several logic operations at once.)
    // - "a < b" for doubles: the sign of a - b (equal values give +0);
    // - "v == 0" for 64-bit v: the sign of v - 1 when v < 2^63, the sign of
    //   v | -v for any v (then set exactly when v != 0).
    // `keep`: the lanes that step; the others keep their state (when the
    // backend pauses lanes, see kEventEvery).
    [[gnu::always_inline]] static Next Compute(const Group& g, M keep)
    {
        Next n;
        const I bump = V::SetI(0x1000);
        const I low13 = V::SetI(0x1FFF);
        const I one = V::SetI(1);

        const D y = V::Fma(V::Add(g.zr, g.zr), g.zi, g.ci);
        const I yb = V::AddI(V::Bits(y), bump);
        n.zi = RoundIn(yb, g.zi, keep);
        // |ZImag| below the row's limit; on a halfway point.
        const I imagBad = V::OrI(V::Bits(V::Sub(V::Abs(y), g.lim)), V::SubI(V::AndI(yb, low13), one));

        const D dd = V::Sub(g.zr2, g.zi2);
        const D x = V::Add(dd, g.cr);
        const I xbits = V::Bits(x);
        n.zr = RoundIn(V::AddI(xbits, bump), g.zr, keep);
        // Neither sum rounded: each is checked both ways, as the one of the
        // two differences that is formed exactly shows a rounding error. A
        // ZImagSq of at most ZRealSq 2^-66 counts as no rounding of the
        // difference: its error is then at most |dd| 2^-65, less than half
        // the distance to dd's 64-bit neighbours (or just half of it below a
        // power of two, where the tie goes to dd, which is even), so the
        // reference's difference is dd.
        const I sumRounded = V::Differs(V::Sub(x, g.cr), dd, V::Sub(x, dd), g.cr);
        const I diffRounded = V::Differs(V::Sub(g.zr2, dd), g.zi2, V::Add(dd, g.zi2), g.zr2);
        const I diffCounts = V::Bits(V::Sub(V::Mul(g.zr2, V::SetD(0x1p-66)), g.zi2));
        const I inexact = V::OrAnd(sumRounded, diffRounded, diffCounts);
        // Otherwise far enough from the halfway point.
        const D half = V::FromBits(V::AndOr(xbits, V::SetI(~0x1FFFLL), bump));
        const I far =
            V::Bits(V::Sub(V::Mul(V::MaxAbs(dd, x), V::SetD(kSumErrorScale)), V::Abs(V::Sub(x, half))));
        const I realBad = V::AndNotI(far, inexact);

        const D si = V::Mul(n.zi, n.zi);
        const D sr = V::Mul(n.zr, n.zr);
        const I sib = V::AddI(V::Bits(si), bump);
        const I srb = V::AddI(V::Bits(sr), bump);
        n.zi2 = RoundIn(sib, g.zi2, keep);
        n.zr2 = RoundIn(srb, g.zr2, keep);
        // On a halfway point; ZRealSq below 2^-127.
        const I squareBad = V::Or3I(V::SubI(V::AndI(sib, low13), one), V::SubI(V::AndI(srb, low13), one),
                                    V::SubI(V::Bits(sr), V::Bits(V::SetD(0x1p-127))));
        n.flag = V::Or3I(imagBad, realBad, squareBad);
        // A sum of exactly 4 in doubles counts as an escape here and is
        // settled exactly where escapes are handled (see EscapedExactly).
        n.sum = V::Add(n.zr2, n.zi2);
        return n;
    }

    static Group Load(const Home& h)
    {
        Group g;
        g.cr = V::LoadD(h.cr);
        g.ci = V::LoadD(h.ci);
        g.lim = V::LoadD(h.lim);
        g.zr = V::LoadD(h.zr);
        g.zi = V::LoadD(h.zi);
        g.zr2 = V::LoadD(h.zr2);
        g.zi2 = V::LoadD(h.zi2);
        g.j = V::LoadI(h.j);
        return g;
    }

    static void Store(Home& h, const Group& g)
    {
        V::StoreD(h.cr, g.cr);
        V::StoreD(h.ci, g.ci);
        V::StoreD(h.lim, g.lim);
        V::StoreD(h.zr, g.zr);
        V::StoreD(h.zi, g.zi);
        V::StoreD(h.zr2, g.zr2);
        V::StoreD(h.zi2, g.zi2);
        V::StoreI(h.j, g.j);
    }

    static void StoreNext(NextHome& h, const Next& n)
    {
        V::StoreD(h.zr, n.zr);
        V::StoreD(h.zi, n.zi);
        V::StoreD(h.zr2, n.zr2);
        V::StoreD(h.zi2, n.zi2);
        h.esc = Escaping(n);
        h.flag = Flagged(n);
    }

    // Runs up to kStepsPerVisit steps on the groups First .. First + Count - 1
    // with their state in registers. Nothing in the loop calls a function
    // (every vector register is lost across a call): whatever needs one
    // leaves the loop, with the state in the homes.
    template <int First, int Count> [[gnu::always_inline]] Exit Steps()
    {
        // Groups are indexed by constants only (ForGroups), so that the
        // compiler keeps them in registers rather than in an array in memory.
        Group g[Count];
        ForGroups<Count>([&](auto k) INLINE { g[k] = Load(m_home[First + k]); });
        const I last = V::SetI(static_cast<std::int64_t>(m_params.stepBound) - 1);
        const I one = V::SetI(1);
        const D four = V::SetD(4.0);
        std::uint64_t step = m_step;
        Exit exit = Exit::Visit;
        for (std::uint32_t n = 0; n < kStepsPerVisit && exit == Exit::Visit; n += kEventEvery) {
            Event e[Count];
            std::uint32_t live[Count];
            ForGroups<Count>([&](auto k) INLINE { live[k] = kAllLanes; });
            for (int sub = 0; sub < kEventEvery; ++sub) {
                ++step;
                Next next[Count];
                I j[Count], done[Count];
                std::uint32_t any = 0;
                ForGroups<Count>([&](auto k) INLINE {
                    const M keep = V::FromBitsMask(live[k]);
                    next[k] = Compute(g[k], keep);
                    j[k] = kEventEvery > 1 ? V::AddKeep(g[k].j, one, keep) : V::AddI(g[k].j, one);
                    // Sign set: at the step bound (j >= bound; idle lanes
                    // count from far below 0), or squares summing to 4 or more.
                    done[k] = V::OrNotI(V::SubI(last, j[k]), V::Bits(V::Sub(next[k].sum, four)));
                    any |= V::SignBits(V::OrI(next[k].flag, done[k])) & live[k];
                });
                if (any) [[unlikely]] {
                    std::uint32_t flagged = 0;
                    ForGroups<Count>([&](auto k) INLINE { flagged |= Flagged(next[k]) & live[k]; });
                    if (flagged) [[unlikely]] {
                        ForGroups<Count>([&](auto k) INLINE {
                            StoreNext(m_next[First + k], next[k]);
                            m_event[First + k] = e[k];
                            m_live[First + k] = live[k];
                        });
                        exit = Exit::Flags;
                        break;
                    }
                    ForGroups<Count>([&](auto k) INLINE {
                        const std::uint32_t now = V::SignBits(done[k]) & live[k];
                        e[k].done |= now;
                        e[k].esc |= Escaping(next[k]) & now;
                        live[k] &= ~now;
                    });
                }
                ForGroups<Count>([&](auto k) INLINE {
                    Group& gr = g[k];
                    gr.zr = next[k].zr;
                    gr.zi = next[k].zi;
                    gr.zr2 = next[k].zr2;
                    gr.zi2 = next[k].zi2;
                    gr.j = j[k];
                    if constexpr (kCycles) {
                        if ((step & (kCompareEvery - 1)) == 0) {
                            const std::uint32_t back =
                                CompareAndSave(First + k, gr, (step & (kSaveEvery - 1)) == 0, live[k]);
                            e[k].back |= back;
                            e[k].done |= back;
                            live[k] &= ~back;
                        }
                    }
                });
            }
            if (exit != Exit::Visit)
                break;
            std::uint32_t any = 0, needed = 0, exactlyFour = 0;
            ForGroups<Count>([&](auto k) INLINE {
                any |= e[k].done;
                needed += static_cast<std::uint32_t>(std::popcount(e[k].done));
            });
            if (any) [[unlikely]] {
                ForGroups<Count>([&](auto k) INLINE {
                    if (e[k].esc)
                        exactlyFour |= e[k].esc & V::ToBits(V::EqD(V::Add(g[k].zr2, g[k].zi2), four));
                });
                if (exactlyFour || !CanRefillFast(needed)) {
                    ForGroups<Count>([&](auto k) INLINE { m_event[First + k] = e[k]; });
                    exit = Exit::Events; // the steps are complete, only their events remain
                    break;
                }
                ForGroups<Count>([&](auto k) INLINE {
                    if (e[k].done)
                        g[k] = DoneFast(First + k, g[k], e[k]);
                });
            }
        }
        // (Left at a flagged step, the homes hold the state before it, and
        // the step, counted already, is finished outside.)
        ForGroups<Count>([&](auto k) INLINE { Store(m_home[First + k], g[k]); });
        m_step = step;
        m_exitFirst = First;
        m_exitCount = Count;
        return exit;
    }

    // At a comparison step: the lanes back at their saved state. With
    // `save`, the others whose save is due save their state (the lanes found
    // keep theirs: their period is taken from it).
    [[gnu::always_inline]] std::uint32_t CompareAndSave(int gi, const Group& g, bool save, std::uint32_t live)
    {
        const M stepping = V::FromBitsMask(live);
        const M back = V::EqDAnd(V::EqDAnd(stepping, g.zr, V::LoadD(m_sr[gi])), g.zi, V::LoadD(m_si[gi]));
        if (save) {
            const M due = V::AndNot(back, V::GeIAnd(stepping, g.j, V::LoadI(m_ns[gi])));
            if (V::ToBits(due)) {
                V::MaskStoreD(m_sr[gi], due, g.zr);
                V::MaskStoreD(m_si[gi], due, g.zi);
                V::MaskStoreI(m_sj[gi], due, g.j);
                V::MaskStoreI(m_ns[gi], due, V::AddI(g.j, V::AddI(V::SetI(kSaveGap), V::SrlI3(g.j))));
            }
        }
        return V::ToBits(back);
    }

    // The pixels for `needed` lanes can come from the current chunk, all in lanes.
    bool CanRefillFast(std::uint32_t needed) const
    {
        if (m_current < 0)
            return false;
        const Active& a = m_active[m_current];
        return a.allLanes && a.next + static_cast<int>(needed) <= a.chunk.count;
    }

    // Lanes back at their saved state skip whole periods: the count jumps
    // ahead so that the steps left (fewer than a period) bring the lane to
    // the state it has at its last step. False when no step is left: the
    // pixel is finished.
    bool SkipPeriods(int gi, int i, std::int64_t& j)
    {
        // The orbit is periodic from the save on, with the steps since the
        // save as a period, and never escapes.
        const auto period = static_cast<std::uint64_t>(j - m_sj[gi][i]);
        const std::uint64_t left = (m_params.stepBound - static_cast<std::uint64_t>(j)) % period;
        if (left == 0)
            return false;
        j = static_cast<std::int64_t>(m_params.stepBound - left);
        m_sr[gi][i] = m_si[gi][i] = std::numeric_limits<double>::quiet_NaN();
        m_ns[gi][i] = kNever;
        return true;
    }

    // The finished lanes of a group in the common case (no call needed):
    // results out, the next pixels of the current chunk in, in registers.
    [[gnu::always_inline]] Group DoneFast(int gi, Group g, const Event& e)
    {
        // (Lanes are taken out of the registers one by one: a stack array
        // here would be written at every step.)
        const Group old = g;
        std::uint32_t done = e.done;
        while (done) {
            const int i = std::countr_zero(done);
            done &= done - 1;
            const bool esc = (e.esc >> i) & 1;
            std::int64_t j = V::GetLaneI(old.j, i);
            if (!esc && static_cast<std::uint64_t>(j) != m_params.stepBound && SkipPeriods(gi, i, j)) {
                g.j = V::SetLaneI(g.j, i, j);
                continue;
            }
            const int lane = gi * N + i;
            Finish(lane, V::GetLaneD(old.zr, i), V::GetLaneD(old.zi, i), V::GetLaneD(old.zr2, i),
                   V::GetLaneD(old.zi2, i), esc ? static_cast<std::uint64_t>(j) : m_params.stepBound, esc,
                   kFinished);
            Active& a = m_active[m_current];
            const int p = a.next++;
            Take(lane, m_current, p);
            const Chunk& c = a.chunk;
            g.cr = V::SetLaneD(g.cr, i, c.cReal[p]);
            g.ci = V::SetLaneD(g.ci, i, c.cImag);
            g.lim = V::SetLaneD(g.lim, i, a.cImagLimit);
            g.zr = V::SetLaneD(g.zr, i, c.cReal[p]);
            g.zi = V::SetLaneD(g.zi, i, c.cImag);
            g.zr2 = V::SetLaneD(g.zr2, i, c.cRealSq[p]);
            g.zi2 = V::SetLaneD(g.zi2, i, c.cImagSq);
            g.j = V::SetLaneI(g.j, i, 0);
            ResetCycles(gi, i);
        }
        return g;
    }

    // Hands out a lane's result; a chunk whose pixels are all finished is
    // handed back later, outside the loop (FinishChunks).
    [[gnu::always_inline]] void Finish(int lane, double zr, double zi, double zr2, double zi2,
                                       std::uint64_t steps, bool escaped, PixelStatus status)
    {
        // Built whole, then stored in one go: its byte fields would
        // otherwise make the compiler reload everything after them.
        PixelResult r;
        r.z = OrbitValues{zr, zi, zr2, zi2};
        r.steps = steps;
        r.escaped = escaped;
        r.status = status;
        LaneInfo& info = m_lanes[lane];
        *info.out = r;
        PixelDone(lane);
    }

    void PixelDone(int lane)
    {
        LaneInfo& info = m_lanes[lane];
        Active& a = m_active[info.active];
        --a.pending;
        --m_inFlight;
        --m_groupInFlight[lane / N];
        if (a.pending == 0 && a.next == a.chunk.count) [[unlikely]]
            m_finished.push_back(info.active); // capacity reserved: no allocation
        info.active = -1;
    }

    // Pixel p of chunk ai goes into a lane.
    void Take(int lane, int ai, int p)
    {
        Active& a = m_active[ai];
        ++a.pending;
        ++m_inFlight;
        ++m_groupInFlight[lane / N];
        LaneInfo& info = m_lanes[lane];
        info.active = ai;
        info.out = a.chunk.out + p;
    }

    void ResetCycles(int gi, int i)
    {
        m_sr[gi][i] = m_si[gi][i] = std::numeric_limits<double>::quiet_NaN(); // nothing saved yet
        m_sj[gi][i] = 0;
        m_ns[gi][i] = kSaveFirst;
    }

    void FinishChunks()
    {
        for (int ai : m_finished) {
            m_source.Done(m_active[ai].chunk);
            m_active[ai].used = false;
        }
        m_finished.clear();
    }

    // One step of one lane in scalar code, with the vector step's tests per
    // assignment: only the assignments they cannot settle are computed
    // exactly (a flagged lane has mostly one). False when a store overflows.
    static bool StepLane(double cr, double ci, double lim, OrbitValues& z, bool& escaped)
    {
        auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
        auto round40 = [&](double v) {
            return std::bit_cast<double>((bits(v) + 0x1000) & ~std::uint64_t{0x1FFF});
        };
        auto halfway = [&](double v) { return (bits(v) & 0x1FFF) == 0x1000; };

        const double y = std::fma(z.zReal + z.zReal, z.zImag, ci);
        double zi = round40(y);
        if (std::fabs(y) < lim || halfway(y)) {
            const exact::Stored s = exact::MulAddStore(z.zReal * 2.0, z.zImag, ci);
            if (!s.ok)
                return false;
            zi = s.value;
        }
        const double dd = z.zRealSq - z.zImagSq;
        const double x = dd + cr;
        double zr = round40(x);
        const bool exactSum = x - cr == dd && x - dd == cr && dd + z.zImagSq == z.zRealSq &&
                              (z.zRealSq - dd == z.zImagSq || z.zImagSq <= z.zRealSq * 0x1p-66);
        const double half = std::bit_cast<double>((bits(x) & ~std::uint64_t{0x1FFF}) | 0x1000);
        if (!exactSum && !(std::fabs(x - half) > std::fmax(std::fabs(dd), std::fabs(x)) * kSumErrorScale)) {
            const exact::Stored s = exact::SubAddStore(z.zRealSq, z.zImagSq, cr);
            if (!s.ok)
                return false;
            zr = s.value;
        }
        // A ZImag below 2^-63 (exact results may be) can square to a flushed value.
        double zi2 = round40(zi * zi);
        if (std::fabs(zi) < 0x1p-63 || halfway(zi * zi)) {
            const exact::Stored s = exact::MulStore(zi, zi);
            if (!s.ok)
                return false;
            zi2 = s.value;
        }
        double zr2 = round40(zr * zr);
        if (zr * zr < 0x1p-127 || halfway(zr * zr)) {
            const exact::Stored s = exact::MulStore(zr, zr);
            if (!s.ok)
                return false;
            zr2 = s.value;
        }
        z = OrbitValues{zr, zi, zr2, zi2};
        const double sum = zr2 + zi2;
        escaped = sum > 4.0 || (sum == 4.0 && exact::SumExceedsFour(zr2, zi2));
        return true;
    }

    // Recomputes the flagged lanes of a step (old state in h, step in n)
    // exactly; returns the lanes whose store overflowed (their state is then 0).
    [[gnu::noinline]] static std::uint32_t FixFlagged(const Home& h, NextHome& n)
    {
        std::uint32_t errBits = 0;
        std::uint32_t flagged = n.flag;
        while (flagged) {
            const int i = std::countr_zero(flagged);
            flagged &= flagged - 1;
            OrbitValues z{h.zr[i], h.zi[i], h.zr2[i], h.zi2[i]};
            bool escaped = false;
            if (!StepLane(h.cr[i], h.ci[i], h.lim[i], z, escaped)) {
                errBits |= 1u << i;
                z = OrbitValues{};
            }
            n.zr[i] = z.zReal;
            n.zi[i] = z.zImag;
            n.zr2[i] = z.zRealSq;
            n.zi2[i] = z.zImagSq;
            n.esc = escaped ? n.esc | (1u << i) : n.esc & ~(1u << i);
        }
        return errBits;
    }

    // Finishes a step left because lanes were flagged: they are recomputed
    // exactly, then the step is committed for the lanes that were stepping,
    // and the events of the steps so far handled. (The step is counted in
    // m_step already.)
    [[gnu::noinline]] void StepFlagged()
    {
        for (int gi = m_exitFirst; gi < m_exitFirst + m_exitCount; ++gi) {
            Home& h = m_home[gi];
            NextHome& n = m_next[gi];
            const std::uint32_t live = m_live[gi];
            Event e = m_event[gi];
            n.flag &= live;
            const std::uint32_t err = n.flag ? FixFlagged(h, n) : 0;
            for (int i = 0; i < N; ++i) {
                if (!((live >> i) & 1))
                    continue; // paused: finished at an earlier step
                h.zr[i] = n.zr[i];
                h.zi[i] = n.zi[i];
                h.zr2[i] = n.zr2[i];
                h.zi2[i] = n.zi2[i];
                ++h.j[i];
                const std::uint32_t bit = 1u << i;
                if ((n.esc & bit) || (err & bit) ||
                    static_cast<std::uint64_t>(h.j[i]) == m_params.stepBound) {
                    e.done |= bit;
                    e.esc |= n.esc & bit;
                    e.err |= err & bit;
                }
            }
            if constexpr (kCycles) {
                // Also here: a lane flagged at every comparison step would
                // otherwise never be found periodic.
                if ((m_step & (kCompareEvery - 1)) == 0) {
                    const std::uint32_t back =
                        CompareAndSave(gi, Load(h), (m_step & (kSaveEvery - 1)) == 0, live & ~e.done);
                    e.back |= back;
                    e.done |= back;
                }
            }
            if (e.done)
                HandleEvents(gi, e);
        }
    }

    // The lanes of group gi that need attention after a step, in every case.
    [[gnu::noinline]] void HandleEvents(int gi, const Event& e)
    {
        Home& h = m_home[gi];
        std::uint32_t done = e.done;
        while (done) {
            const int i = std::countr_zero(done);
            done &= done - 1;
            const bool err = (e.err >> i) & 1;
            const bool esc = ((e.esc >> i) & 1) && EscapedExactly(h.zr2[i], h.zi2[i]);
            const auto j = static_cast<std::uint64_t>(h.j[i]);
            if (!err && !esc && j != m_params.stepBound) {
                if (!((e.back >> i) & 1))
                    continue; // a sum of squares of exactly 4 in doubles that is not above 4
                if (SkipPeriods(gi, i, h.j[i]))
                    continue;
            }
            Finish(gi * N + i, h.zr[i], h.zi[i], h.zr2[i], h.zi2[i], esc || err ? j : m_params.stepBound, esc,
                   err ? kNeedsReference : kFinished);
            Refill(gi, i);
        }
    }

    // The escape test of a lane whose squares sum to 4 or more in doubles:
    // the reference rounds the sum to 64 bits and compares it with 4.
    static bool EscapedExactly(double zr2, double zi2)
    {
        return zr2 + zi2 != 4.0 || exact::SumExceedsFour(zr2, zi2);
    }

    void SetIdle(int gi, int i)
    {
        Home& h = m_home[gi];
        h.cr[i] = h.ci[i] = h.lim[i] = h.zi[i] = h.zi2[i] = 0;
        h.zr[i] = h.zr2[i] = 1;
        h.j[i] = kIdleStep;
        m_sr[gi][i] = m_si[gi][i] = std::numeric_limits<double>::quiet_NaN();
        m_sj[gi][i] = 0;
        m_ns[gi][i] = kNever;
    }

    // Puts the next pixel into lane i of group gi, running pixels that take
    // no lane on the way; leaves the lane idle when no pixel can be had now.
    void Refill(int gi, int i)
    {
        const int lane = gi * N + i;
        for (;;) {
            int ai = m_current;
            if (ai < 0 || m_active[ai].next == m_active[ai].chunk.count) [[unlikely]] {
                ai = FetchChunk(m_inFlight == 0);
                if (ai < 0) {
                    SetIdle(gi, i);
                    return;
                }
            }
            Active& a = m_active[ai];
            const int p = a.next++;
            Take(lane, ai, p);
            const Chunk& c = a.chunk;
            const std::uint8_t kind = c.rowKind > c.columnKind[p] ? c.rowKind : c.columnKind[p];
            if (kind != kLane) [[unlikely]] {
                PixelResult r;
                if (kind == kReference)
                    r.status = kNeedsReference;
                else
                    RunScalar(c.cReal[p], c.cImag, OrbitValues{c.cReal[p], c.cImag, c.cRealSq[p], c.cImagSq},
                              r);
                c.out[p] = r;
                PixelDone(lane);
                continue;
            }
            Home& h = m_home[gi];
            h.cr[i] = h.zr[i] = c.cReal[p];
            h.ci[i] = h.zi[i] = c.cImag;
            h.lim[i] = a.cImagLimit;
            h.zr2[i] = c.cRealSq[p];
            h.zi2[i] = c.cImagSq;
            h.j[i] = 0;
            ResetCycles(gi, i);
            return;
        }
    }

    // Index of a chunk with pixels to hand out, or -1.
    [[gnu::noinline]] int FetchChunk(bool mayWait)
    {
        m_current = -1;
        if (m_ended)
            return -1;
        FinishChunks(); // the source may be waiting for them before it hands out more
        Chunk chunk;
        switch (m_source.Next(chunk, mayWait)) {
        case ChunkSource::Fetch::End:
            m_ended = true;
            return -1;
        case ChunkSource::Fetch::Later:
            return -1;
        case ChunkSource::Fetch::Got:
            break;
        }
        int slot = 0;
        while (m_active[slot].used)
            ++slot;
        Active& a = m_active[slot];
        a.chunk = chunk;
        a.cImagLimit = CImagLimit(chunk.cImag);
        a.allLanes = chunk.rowKind == kLane;
        for (int p = 0; p < chunk.count && a.allLanes; ++p)
            a.allLanes = chunk.columnKind[p] == kLane;
        a.next = 0;
        a.pending = 0;
        a.used = true;
        if (chunk.count == 0) {
            m_source.Done(chunk);
            a.used = false;
            return FetchChunk(mayWait);
        }
        m_current = slot;
        return slot;
    }

    [[gnu::noinline]] void RefillIdle(int gi)
    {
        for (int i = 0; i < N; ++i)
            if (m_lanes[gi * N + i].active < 0 && !m_ended)
                Refill(gi, i);
    }

    // The exact steps of a pixel that takes no lane, with the same cycle
    // detection. (Such a pixel escapes or overflows at its first step, but
    // nothing here relies on it.)
    void RunScalar(double cr, double ci, OrbitValues z, PixelResult& r)
    {
        const std::uint64_t stop = m_params.stepBound;
        OrbitValues saved = z;
        std::uint64_t savedAt = 0, power = 1;
        std::uint64_t j = 0;
        bool escaped = false;
        for (;;) {
            if (!ExactIterationStep(cr, ci, z, escaped)) {
                r.status = kNeedsReference;
                return;
            }
            ++j;
            if (escaped || j == stop)
                break;
            if constexpr (kCycles) {
                if (z.zReal == saved.zReal && z.zImag == saved.zImag) {
                    for (std::uint64_t k = (stop - j) % (j - savedAt); k > 0; --k)
                        ExactIterationStep(cr, ci, z, escaped); // periodic: no overflow, no escape
                    j = stop;
                    break;
                }
                if (j - savedAt == power) {
                    saved = z;
                    savedAt = j;
                    power *= 2;
                }
            }
        }
        r.z = z;
        r.steps = j;
        r.escaped = escaped;
    }

    const KernelParams m_params;
    ChunkSource& m_source;
    std::array<LaneInfo, kLanes> m_lanes{};
    std::vector<Active> m_active;
    std::vector<int> m_finished; // chunks whose pixels are all finished, to hand back
    int m_current = -1;
    int m_inFlight = 0;
    int m_groupInFlight[G] = {};
    bool m_ended = false;
    std::uint64_t m_step = 0; // steps done by all lanes together
    Home m_home[G];
    // Where the loop was left: the groups it ran, their computed step (when
    // flagged) and their events.
    int m_exitFirst = 0;
    int m_exitCount = 0;
    NextHome m_next[G];
    Event m_event[G];
    std::uint32_t m_live[G] = {}; // the lanes that were stepping
    // Cycle detection, per group and lane: the state saved at step sj, and
    // the step from which the next save is due.
    alignas(64) double m_sr[G][N];
    alignas(64) double m_si[G][N];
    alignas(64) std::int64_t m_sj[G][N];
    alignas(64) std::int64_t m_ns[G][N];
};

template <class V, int G> void RunLanes(const KernelParams& params, ChunkSource& source)
{
    if (params.detectCycles)
        LaneKernel<V, G, true>(params, source).Run();
    else
        LaneKernel<V, G, false>(params, source).Run();
}

} // namespace fastrender

#undef INLINE
