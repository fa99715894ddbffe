#pragma once
// The lane kernel, written once over a vector backend V and instantiated in
// one translation unit per instruction set (compiled with that set's flags).
// Include only from those units, after defining the backend.
//
// A backend provides N lanes of doubles (D), of 64-bit integers (I) and a lane
// mask (M), and these operations (all lane-wise):
//   SetD, SetI, LoadD, StoreD, LoadI, StoreI, Add, Sub, Mul, Fma, Abs, Bits,
//   FromBits, Min, MaxAbs (max(|a|, |b|)), AddI, SubI, AndI, OrI, AndOr ((a & b) | c),
//   TestZero ((a & b) == 0), GtD, GeD, EqD, NeD, EqI, GeI (signed), LtU
//   (unsigned), SrlI3 (a >> 3, logical), Or, And, AndNot (~a & b), ToBits (mask -> bit per
//   lane), FromBitsMask, Blend(m, a, b) = m ? b : a, BlendI likewise.
//
// Why a step in doubles is exact. Every register is a Real48, so exactly a
// double. The reference rounds each operation to 64 bits (ties to even) and
// each store to 40 bits (ties away). For a value T computed exactly and then
// rounded to the nearest double x, the 40-bit rounding of x and of T's 64-bit
// rounding agree unless x lies on a 40-bit halfway point (the 13 bits below
// the 40 kept ones read 0x1000): both lie on the same side of every halfway
// point. That settles the squares. ZImag is the exact (ZReal * 2) * ZImag +
// CImag rounded once, while the reference rounds the product first; the two
// differ by less than two units of x's last place unless CImag cancels the
// product heavily, so its 13 low bits must lie outside 0x0FFF..0x1002. For
// ZReal the exact errors of both sums are at hand and give a tighter bound
// (see Compute). Lanes that fail these tests, and lanes with a square below
// 2^-127 (the store may flush it to zero, or its root was tiny and may have
// been flushed), are recomputed by the exact integer step. A sum of squares
// of exactly 4 in doubles is settled exactly where escapes are handled.
// Overflow cannot occur in a lane: pixels with |c| of 2^20 or more take no
// lane, and any other orbit stays below 2^84 until it escapes.

#include "engine/exact_step.h"
#include "engine/fastrender_lanes.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace fastrender {

template <class V, int G, bool kCycles> class LaneKernel {
public:
    static constexpr int N = V::N;
    static constexpr int kLanes = N * G;

    LaneKernel(const KernelParams& params, ChunkSource& source) : m_params(params), m_source(source)
    {
        m_active.resize(kLanes + 2);
    }

    void Run()
    {
        // Each group's state has its home in memory (`home`). The inner loop
        // loads it into locals, steps until a lane needs attention and
        // stores it back: with no call inside, the state stays in vector
        // registers there. Everything rare happens outside, on the homes.
        Spill home[G];
        for (int gi = 0; gi < G; ++gi)
            for (int i = 0; i < N; ++i)
                Refill(home[gi], gi * N + i, i);
        std::uint32_t sinceRetry = 0;
        std::uint32_t sincePoll = 0;
        while (m_inFlight > 0 || !m_ended) {
            if (++sincePoll == 64) {
                sincePoll = 0;
                if (m_source.Cancelled())
                    return;
            }
            // Lanes left idle while no chunk could be had: try again now and then.
            if (m_inFlight == 0 || (m_inFlight < kLanes && !m_ended && ++sinceRetry >= 16)) {
                sinceRetry = 0;
                for (int gi = 0; gi < G; ++gi)
                    RefillIdle(gi, home[gi]);
                if (m_inFlight == 0)
                    continue;
            }

            Group g[G];
            for (int gi = 0; gi < G; ++gi)
                Reload(g[gi], home[gi]);
            const I stop = V::SetI(m_params.stepBound);
            // Each way out stores what it needs itself, inside the loop, so
            // that the loop carries no state in memory.
            NextSpill next[G];
            std::uint32_t events[G] = {};
            std::uint32_t cycles[G] = {};
            bool flaggedExit = false;
            std::uint64_t step = m_step;
            for (std::uint32_t steps = 1;; ++steps) {
                ++step;
                Next n[G];
                for (int gi = 0; gi < G; ++gi)
                    n[gi] = Compute(g[gi]);
                std::uint32_t flagged = 0;
                for (int gi = 0; gi < G; ++gi)
                    flagged |= V::ToBits(n[gi].flag);
                if (flagged) {
                    for (int gi = 0; gi < G; ++gi) {
                        StoreAll(g[gi], home[gi]);
                        StoreNext(n[gi], next[gi]);
                    }
                    flaggedExit = true;
                    break;
                }
                std::uint32_t any = 0;
                for (int gi = 0; gi < G; ++gi) {
                    M e = Commit(g[gi], n[gi], stop);
                    if constexpr (kCycles) {
                        if ((step & (kCompareEvery - 1)) == 0) {
                            const M back = CompareAndSave(g[gi]);
                            cycles[gi] = V::ToBits(back);
                            e = V::Or(e, back);
                        }
                    }
                    events[gi] = V::ToBits(e);
                    next[gi].esc = V::ToBits(n[gi].esc);
                    any |= events[gi];
                }
                if (any || steps == kStepsPerVisit) {
                    for (int gi = 0; gi < G; ++gi)
                        StoreAll(g[gi], home[gi]);
                    break;
                }
            }
            m_step = step;
            if (flaggedExit) {
                StepFlagged(home, next, stop);
                continue;
            }
            for (int gi = 0; gi < G; ++gi)
                if (events[gi])
                    HandleEvents(gi, home[gi], events[gi], next[gi].esc, 0, cycles[gi]);
        }
    }

    // One step for `count` independent lanes, for tests: the vector step with
    // its exact recomputation of flagged lanes. `ok` false: a store overflowed.
    static void StepArrays(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                           int count)
    {
        for (int base = 0; base < count; base += N) {
            Spill s{};
            const int n = count - base < N ? count - base : N;
            for (int i = 0; i < N; ++i) {
                const int k = base + (i < n ? i : 0);
                s.cr[i] = cReal[k];
                s.ci[i] = cImag[k];
                s.zr[i] = z[k].zReal;
                s.zi[i] = z[k].zImag;
                s.zr2[i] = z[k].zRealSq;
                s.zi2[i] = z[k].zImagSq;
            }
            Group g;
            Reload(g, s);
            Next next = Compute(g);
            std::uint32_t esc = V::ToBits(next.esc);
            std::uint32_t err = 0;
            const std::uint32_t flagged = V::ToBits(next.flag);
            if (flagged)
                FixFlagged(g, next, flagged, esc, err);
            alignas(64) double zr[N], zi[N], zr2[N], zi2[N];
            V::StoreD(zr, next.zr);
            V::StoreD(zi, next.zi);
            V::StoreD(zr2, next.zr2);
            V::StoreD(zi2, next.zi2);
            for (int i = 0; i < n; ++i) {
                ok[base + i] = !((err >> i) & 1);
                escaped[base + i] = ((esc >> i) & 1) && EscapedExactly(zr2[i], zi2[i]);
                z[base + i] = OrbitValues{zr[i], zi[i], zr2[i], zi2[i]};
            }
        }
    }

private:
    using D = typename V::D;
    using I = typename V::I;
    using M = typename V::M;

    struct Group {
        D cr, ci, zr, zi, zr2, zi2;
        I j; // steps done
        // Cycle detection: the state saved at step sj, and the step from
        // which the next save is due.
        D sr, si;
        I sj, ns;
    };

    struct Next {
        D zr, zi, zr2, zi2;
        M esc, flag;
    };

    struct Spill {
        alignas(64) double cr[N], ci[N], zr[N], zi[N], zr2[N], zi2[N], sr[N], si[N];
        alignas(64) std::int64_t j[N], sj[N], ns[N];
    };

    // A chunk with pixels in lanes or still to hand out.
    struct Active {
        Chunk chunk;
        int next = 0;    // first pixel not yet handed out
        int pending = 0; // pixels handed out and not finished
        bool used = false;
    };

    struct LaneInfo {
        int active = -1; // index into m_active; -1: idle lane
        PixelResult* out = nullptr;
    };

    // Steps between two visits of the outer loop at most (it polls for
    // cancellation and refills idle lanes).
    static constexpr std::uint32_t kStepsPerVisit = 4096;
    // Cycle detection (exact). Every kCompareEvery steps (counted for all
    // lanes together) each lane's state is compared with the one it saved,
    // and a lane whose next save is due saves its state. A lane back at its
    // saved state is periodic from there, and the steps since the save are a
    // period of it (a multiple of the shortest). Saves come at comparison
    // steps only, so the distance to a later comparison is a multiple of
    // kCompareEvery, and every period p is found once the steps between two
    // saves reach a multiple of p and of kCompareEvery. They grow with the
    // lane's steps (kSaveFirst, then every kSaveGap + steps / 8), so that an
    // orbit of any period that runs long is found within about
    // max(8 (entry step), 8 lcm(p, kCompareEvery)) steps of entering its cycle.
    static constexpr std::uint64_t kCompareEvery = 4;
    static constexpr std::int64_t kSaveFirst = 8;
    static constexpr std::int64_t kSaveGap = 32;
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

    // At a comparison step: returns the lanes back at their saved state;
    // the others whose save is due save their state (the lanes found keep
    // theirs: their period is taken from it).
    static M CompareAndSave(Group& g)
    {
        const M back = V::And(V::EqD(g.zr, g.sr), V::EqD(g.zi, g.si));
        const M due = V::AndNot(back, V::GeI(g.j, g.ns));
        g.sr = V::Blend(due, g.sr, g.zr);
        g.si = V::Blend(due, g.si, g.zi);
        g.sj = V::BlendI(due, g.sj, g.j);
        g.ns = V::BlendI(due, g.ns, V::AddI(g.j, V::AddI(V::SetI(kSaveGap), V::SrlI3(g.j))));
        return back;
    }

    // A group's step as computed, set aside.
    struct NextSpill {
        alignas(64) double zr[N], zi[N], zr2[N], zi2[N];
        std::uint32_t esc = 0, flag = 0;
    };

    static void StoreNext(const Next& n, NextSpill& s)
    {
        V::StoreD(s.zr, n.zr);
        V::StoreD(s.zi, n.zi);
        V::StoreD(s.zr2, n.zr2);
        V::StoreD(s.zi2, n.zi2);
        s.esc = V::ToBits(n.esc);
        s.flag = V::ToBits(n.flag);
    }

    // Finishes a step in which some lanes were flagged: they are recomputed
    // exactly, then the step is committed and its events handled. (The step
    // is counted in m_step already.)
    void StepFlagged(Spill* home, NextSpill* next, I stop)
    {
        for (int gi = 0; gi < G; ++gi) {
            Group g;
            Reload(g, home[gi]);
            Next n;
            n.zr = V::LoadD(next[gi].zr);
            n.zi = V::LoadD(next[gi].zi);
            n.zr2 = V::LoadD(next[gi].zr2);
            n.zi2 = V::LoadD(next[gi].zi2);
            std::uint32_t escBits = next[gi].esc;
            std::uint32_t errBits = 0;
            if (next[gi].flag)
                FixFlagged(g, n, next[gi].flag, escBits, errBits);
            n.esc = V::FromBitsMask(escBits);
            M e = Commit(g, n, stop);
            std::uint32_t cycleBits = 0;
            if constexpr (kCycles) {
                // Also here: a lane flagged at every comparison step would
                // otherwise never be found periodic.
                if ((m_step & (kCompareEvery - 1)) == 0) {
                    const M back = CompareAndSave(g);
                    cycleBits = V::ToBits(back);
                    e = V::Or(e, back);
                }
            }
            const std::uint32_t events = V::ToBits(e) | errBits;
            StoreAll(g, home[gi]);
            if (events)
                HandleEvents(gi, home[gi], events, escBits, errBits, cycleBits);
        }
    }

    static constexpr std::int64_t kIdleStep = std::int64_t{1} << 62; // never reaches the step bound

    // On a 40-bit halfway point; takes the bits plus 0x1000, as Round40 forms them.
    static M Window1(I bumped) { return V::TestZero(bumped, V::SetI(0x1FFF)); }

    // The bits plus 0x1000: rounding there at bit 13 rounds the magnitude to
    // 40 bits with ties away from zero.
    static I Bump(I bits) { return V::AddI(bits, V::SetI(0x1000)); }
    static D Round40(I bumped) { return V::FromBits(V::AndI(bumped, V::SetI(~0x1FFFLL))); }

    // A square in (0, 2^-127): its store may flush to zero or its root was tiny.
    static M Tiny(I bits)
    {
        return V::LtU(V::SubI(bits, V::SetI(1)),
                      V::SetI(static_cast<std::int64_t>((0x3FFull - 127) << 52) - 1));
    }

    static Next Compute(const Group& g)
    {
        Next n;
        // ZImag <- (ZReal * 2) * ZImag + CImag. y is the exact value rounded
        // once; the reference rounds the product first. Unless CImag cancels
        // the product heavily (|CImag| > 1024 |y|, so the product is below
        // 1026 |y|), the two differ by less than two units of y's last place.
        // The window is then the four 13-bit patterns 0x0FFF to 0x1002; adding
        // 0x1001 moves them to 0 to 3, and outside them rounding up from
        // 0x0FFF instead of 0x1000 makes no difference.
        const D a2 = V::Add(g.zr, g.zr);
        const D y = V::Fma(a2, g.zi, g.ci);
        const I w = V::AddI(V::Bits(y), V::SetI(0x1001));
        M flag =
            V::Or(V::TestZero(w, V::SetI(0x1FFC)), V::GtD(V::Abs(g.ci), V::Mul(V::Abs(y), V::SetD(1024.0))));
        n.zi = Round40(w);

        // ZReal <- (ZRealSq - ZImagSq) + CReal. Both sums are taken with their
        // exact errors dl and ex (two-sum), so dd + dl + cr = x + ex + dl
        // exactly. An error dl of at most |dd| 2^-65 is less than half the
        // distance from dd to its 64-bit neighbours, or just half of it below
        // a power of two, where the tie goes to dd (even: a double), so the
        // reference's difference is dd itself and dl counts as 0. With no error at all x
        // is the exact result (the common case: sums of 40-bit values often
        // need no more than 53 bits, and often land right on a halfway
        // point, which the store then rounds away from zero). Otherwise the
        // reference's value lies within |ex| + |dl| + (|dd| + |x|) * 2^-62 of
        // x (the two 64-bit roundings included; bounded here through the
        // larger magnitudes), and the lane is flagged unless that is less
        // than x's distance to the nearest halfway point: to the one in x's
        // own 40-bit interval, and below a quarter of the interval for the
        // others.
        const D dd = V::Sub(g.zr2, g.zi2);
        const D bd = V::Sub(dd, g.zr2);
        const D dl = V::Sub(V::Sub(g.zr2, V::Sub(dd, bd)), V::Add(g.zi2, bd));
        const D x = V::Add(dd, g.cr);
        const D bx = V::Sub(x, dd);
        const D ex = V::Add(V::Sub(dd, V::Sub(x, bx)), V::Sub(g.cr, bx));
        const M dlCounts = V::GtD(V::Abs(dl), V::Mul(V::Abs(dd), V::SetD(0x1p-65)));
        const D err = V::MaxAbs(V::Blend(dlCounts, V::SetD(0.0), dl), ex);
        const I xb = V::Bits(x);
        const D ax = V::Abs(x);
        const D bound = V::Fma(V::MaxAbs(dd, x), V::SetD(0x1p-61), V::Add(err, err));
        const D half = V::FromBits(V::AndOr(xb, V::SetI(~0x1FFFLL), V::SetI(0x1000)));
        flag =
            V::Or(flag, V::And(V::NeD(err, V::SetD(0.0)),
                               V::GeD(bound, V::Min(V::Abs(V::Sub(x, half)), V::Mul(ax, V::SetD(0x1p-42))))));
        n.zr = Round40(Bump(xb));

        const D si = V::Mul(n.zi, n.zi);
        const D sr = V::Mul(n.zr, n.zr);
        const I sib = Bump(V::Bits(si));
        const I srb = Bump(V::Bits(sr));
        flag = V::Or(flag, V::Or(Window1(sib), Window1(srb)));
        n.zi2 = Round40(sib);
        n.zr2 = Round40(srb);
        // A ZReal or ZImag below 2^-128 (the store flushes it to zero) has a
        // square far below 2^-127, so these tests also cover the flush of
        // the values themselves.
        flag = V::Or(flag, V::Or(Tiny(V::Bits(n.zr2)), Tiny(V::Bits(n.zi2))));

        // A sum of exactly 4 in doubles counts as an escape here and is
        // settled exactly where escapes are handled (see EscapedExactly).
        n.esc = V::GeD(V::Add(n.zr2, n.zi2), V::SetD(4.0));
        n.flag = flag;
        return n;
    }

    // The old and the new state of a group around a step.
    struct StepSpill {
        alignas(64) double cr[N], ci[N], zr[N], zi[N], zr2[N], zi2[N];
        alignas(64) double nzr[N], nzi[N], nzr2[N], nzi2[N];
    };

    static void FixFlagged(const Group& g, Next& n, std::uint32_t flagged, std::uint32_t& escBits,
                           std::uint32_t& errBits)
    {
        StepSpill s;
        V::StoreD(s.cr, g.cr);
        V::StoreD(s.ci, g.ci);
        V::StoreD(s.zr, g.zr);
        V::StoreD(s.zi, g.zi);
        V::StoreD(s.zr2, g.zr2);
        V::StoreD(s.zi2, g.zi2);
        V::StoreD(s.nzr, n.zr);
        V::StoreD(s.nzi, n.zi);
        V::StoreD(s.nzr2, n.zr2);
        V::StoreD(s.nzi2, n.zi2);
        FixLanes(s, flagged, escBits, errBits);
        n.zr = V::LoadD(s.nzr);
        n.zi = V::LoadD(s.nzi);
        n.zr2 = V::LoadD(s.nzr2);
        n.zi2 = V::LoadD(s.nzi2);
        n.esc = V::FromBitsMask(escBits);
    }

    [[gnu::noinline]] static void FixLanes(StepSpill& s, std::uint32_t flagged, std::uint32_t& escBits,
                                           std::uint32_t& errBits)
    {
        while (flagged) {
            const int i = std::countr_zero(flagged);
            flagged &= flagged - 1;
            OrbitValues z{s.zr[i], s.zi[i], s.zr2[i], s.zi2[i]};
            bool escaped = false;
            if (!ExactIterationStep(s.cr[i], s.ci[i], z, escaped)) {
                errBits |= 1u << i;
                z = OrbitValues{};
            }
            s.nzr[i] = z.zReal;
            s.nzi[i] = z.zImag;
            s.nzr2[i] = z.zRealSq;
            s.nzi2[i] = z.zImagSq;
            escBits = escaped ? escBits | (1u << i) : escBits & ~(1u << i);
        }
    }

    // Takes the new state; returns the lanes that are finished (escaped or
    // at the step bound).
    static M Commit(Group& g, const Next& n, I stop)
    {
        g.zr = n.zr;
        g.zi = n.zi;
        g.zr2 = n.zr2;
        g.zi2 = n.zi2;
        g.j = V::AddI(g.j, V::SetI(1));
        return V::Or(n.esc, V::EqI(g.j, stop));
    }

    [[gnu::noinline]] void HandleEvents(int gi, Spill& s, std::uint32_t events, std::uint32_t escBits,
                                        std::uint32_t errBits, std::uint32_t cycleBits)
    {
        while (events) {
            const int i = std::countr_zero(events);
            events &= events - 1;
            const int lane = gi * N + i;
            LaneInfo& info = m_lanes[lane];
            if (info.active < 0)
                continue;
            const bool err = (errBits >> i) & 1;
            const bool esc = ((escBits >> i) & 1) && EscapedExactly(s.zr2[i], s.zi2[i]);
            const auto j = static_cast<std::uint64_t>(s.j[i]);
            if (!err && !esc && j != m_params.stepBound) {
                if (!((cycleBits >> i) & 1))
                    continue; // a sum of squares of exactly 4 in doubles that is not above 4
                // Back at the saved state: the orbit is periodic from there,
                // with the steps since the save as a period, and never
                // escapes. Whole periods are skipped: the lane's count jumps
                // ahead so that the steps left (fewer than a period) bring
                // it to the state it has at its last step.
                const auto period = static_cast<std::uint64_t>(s.j[i] - s.sj[i]);
                const std::uint64_t left = (m_params.stepBound - j) % period;
                if (left > 0) {
                    s.j[i] = static_cast<std::int64_t>(m_params.stepBound - left);
                    s.sr[i] = s.si[i] = std::numeric_limits<double>::quiet_NaN();
                    s.ns[i] = kNever;
                    continue;
                }
            }
            // Built whole, then stored in one go: its byte fields would
            // otherwise make the compiler reload everything after them.
            PixelResult r;
            r.z = OrbitValues{s.zr[i], s.zi[i], s.zr2[i], s.zi2[i]};
            r.steps = esc || err ? j : m_params.stepBound;
            r.escaped = esc;
            r.status = err ? kNeedsReference : kFinished;
            *info.out = r;
            PixelDone(lane);
            Refill(s, lane, i);
        }
    }

    // The escape test of a lane whose squares sum to 4 or more in doubles:
    // the reference rounds the sum to 64 bits and compares it with 4.
    static bool EscapedExactly(double zr2, double zi2)
    {
        return zr2 + zi2 != 4.0 || exact::SumExceedsFour(zr2, zi2);
    }

    void PixelDone(int lane)
    {
        LaneInfo& info = m_lanes[lane];
        Active& a = m_active[info.active];
        --a.pending;
        --m_inFlight;
        info.active = -1;
        if (a.pending == 0 && a.next == a.chunk.count) [[unlikely]] {
            m_source.Done(a.chunk);
            a.used = false;
        }
    }

    static void SetIdle(Spill& s, int i)
    {
        s.cr[i] = s.ci[i] = s.zr[i] = s.zi[i] = s.zr2[i] = s.zi2[i] = 0;
        s.sr[i] = s.si[i] = std::numeric_limits<double>::quiet_NaN();
        s.j[i] = kIdleStep;
        s.sj[i] = 0;
        s.ns[i] = kNever;
    }

    // Puts the next pixel into lane `lane` (index i in its spill), running
    // pixels that take no lane on the way; leaves the lane idle when no
    // pixel can be had now.
    [[gnu::always_inline]] void Refill(Spill& s, int lane, int i)
    {
        for (;;) {
            int ai = m_current;
            if (ai < 0 || m_active[ai].next == m_active[ai].chunk.count) [[unlikely]] {
                ai = FetchChunk(m_inFlight == 0);
                if (ai < 0) {
                    SetIdle(s, i);
                    return;
                }
            }
            Active& a = m_active[ai];
            const int p = a.next++;
            ++a.pending;
            ++m_inFlight;
            LaneInfo& info = m_lanes[lane];
            info.active = ai;
            info.out = a.chunk.out + p;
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
            s.cr[i] = s.zr[i] = c.cReal[p];
            s.ci[i] = s.zi[i] = c.cImag;
            s.sr[i] = s.si[i] = std::numeric_limits<double>::quiet_NaN(); // nothing saved yet
            s.zr2[i] = c.cRealSq[p];
            s.zi2[i] = c.cImagSq;
            s.j[i] = 0;
            s.sj[i] = 0;
            s.ns[i] = kSaveFirst;
            return;
        }
    }

    // Index of a chunk with pixels to hand out, or -1.
    int FetchChunk(bool mayWait)
    {
        m_current = -1;
        if (m_ended)
            return -1;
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

    [[gnu::noinline]] void RefillIdle(int gi, Spill& s)
    {
        for (int i = 0; i < N; ++i)
            if (m_lanes[gi * N + i].active < 0 && !m_ended)
                Refill(s, gi * N + i, i);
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

    static void StoreAll(const Group& g, Spill& s)
    {
        V::StoreD(s.cr, g.cr);
        V::StoreD(s.ci, g.ci);
        V::StoreD(s.zr, g.zr);
        V::StoreD(s.zi, g.zi);
        V::StoreD(s.zr2, g.zr2);
        V::StoreD(s.zi2, g.zi2);
        V::StoreD(s.sr, g.sr);
        V::StoreD(s.si, g.si);
        V::StoreI(s.j, g.j);
        V::StoreI(s.sj, g.sj);
        V::StoreI(s.ns, g.ns);
    }

    static void Reload(Group& g, const Spill& s)
    {
        g.cr = V::LoadD(s.cr);
        g.ci = V::LoadD(s.ci);
        g.zr = V::LoadD(s.zr);
        g.zi = V::LoadD(s.zi);
        g.zr2 = V::LoadD(s.zr2);
        g.zi2 = V::LoadD(s.zi2);
        g.sr = V::LoadD(s.sr);
        g.si = V::LoadD(s.si);
        g.j = V::LoadI(s.j);
        g.sj = V::LoadI(s.sj);
        g.ns = V::LoadI(s.ns);
    }

    const KernelParams m_params;
    ChunkSource& m_source;
    std::array<LaneInfo, kLanes> m_lanes{};
    std::vector<Active> m_active;
    int m_current = -1;
    int m_inFlight = 0;
    std::uint64_t m_step = 0; // steps done by all lanes together
    bool m_ended = false;
};

template <class V, int G> void RunLanes(const KernelParams& params, ChunkSource& source)
{
    if (params.detectCycles)
        LaneKernel<V, G, true>(params, source).Run();
    else
        LaneKernel<V, G, false>(params, source).Run();
}

} // namespace fastrender
