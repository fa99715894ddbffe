/*
 * Finishes, refills or fast-forwards lanes whose pixels have ended or turned out periodic.
 * DoneFast does so on a group still in registers: it queues results, which WriteResults stores
 * later, and takes new pixels from a cursor. StepFlagged works on the home arrays instead: it
 * redoes flagged lanes in scalar code and passes ended ones to HandleEvents, which stores each
 * result through Finish and then calls Refill. Both paths share the saved states in m_sr, m_si,
 * m_sj and m_ns, one entry per lane, and in every lane mask bit i stands for lane i of the group.
 */
#pragma once
// The members of LaneKernel (lane_kernel.h) outside the stepping loop: lanes
// back at a saved state, lanes that finish, handled in the stepping loop with
// vector operations or outside it, steps left to the scalar code, the refill
// of single lanes and the queued results written out; and the one step for
// tests. Included by run_lanes.h.

#include "engine/fastrender/lane_kernel.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace fastrender {

template <class V, int G, bool kCycles>
[[gnu::always_inline]] inline std::uint32_t
LaneKernel<V, G, kCycles>::CompareAndSave(int gi, const Group& g, bool save, std::uint32_t live)
{
    // The comparison comes before the save and lanes found back are left out of it; otherwise a
    // lane would match the state it had just stored, with a period of 0. Lanes with nothing saved
    // hold NaN, which equals nothing.
    const M stepping = V::FromBitsMask(live);
    const M back = V::EqDAnd(V::EqDAnd(stepping, g.zr, V::LoadD(m_sr[gi])), g.zi, V::LoadD(m_si[gi]));
    if (save) {
        const M due = V::AndNot(back, V::GeIAnd(stepping, g.j, V::LoadI(m_ns[gi])));
        if (V::ToBits(due)) {
            V::MaskStoreD(m_sr[gi], due, g.zr);
            V::MaskStoreD(m_si[gi], due, g.zi);
            V::MaskStoreI(m_sj[gi], due, g.j);
            // The gap to the next save grows with the step count: at j = 800 it is kSaveGap + 100.
            // Long periods thus come to fit between two saves.
            V::MaskStoreI(m_ns[gi], due, V::AddI(g.j, V::AddI(V::SetI(kSaveGap), V::SrlI3(g.j))));
        }
    }
    return V::ToBits(back);
}

template <class V, int G, bool kCycles>
[[gnu::always_inline]] inline typename LaneKernel<V, G, kCycles>::Group
LaneKernel<V, G, kCycles>::DoneFast(int gi, Group g, std::uint32_t ended, std::uint32_t back,
                                    std::uint32_t& done, Cursor& cursor)
{
    // g has already taken the next step, so whatever is reported about an ended lane comes from
    // m_start, the state before that step.
    const Start& s = m_start[gi];
    I j = V::LoadI(s.j);
    std::uint32_t refill = ended & ~back;
    if (back) [[unlikely]] {
        // (bound - j) mod (j - saved j), in doubles (both below 2^33):
        // the quotient rounded to an integer is off by at most one.
        const D period = ToDouble(V::SubI(j, V::LoadI(m_sj[gi])));
        const D rest = ToDouble(V::SubI(V::SetI(static_cast<std::int64_t>(m_params.stepBound)), j));
        // Adding and subtracting 2^52 rounds to the nearest integer, so q can be one too high and
        // left negative. With bound 1000, j = 107 and the save at 100: period 7, rest 893, q =
        // 128, left = -3, corrected to 4. Lanes outside back may divide by zero here; their values
        // are masked off below.
        const D q = V::Sub(V::Add(V::Div(rest, period), V::SetD(0x1p52)), V::SetD(0x1p52));
        D left = V::Sub(rest, V::Mul(q, period)); // exact: integers below 2^53
        left = V::SelectD(V::LtDIn(V::FromBitsMask(kAllLanes), left, V::SetD(0)), V::Add(left, period), left);
        const std::uint32_t finished = back & V::ToBits(V::EqD(left, V::SetD(0)));
        const std::uint32_t on = back & ~finished;
        if (on) {
            const M m = V::FromBitsMask(on);
            // Counted with this step: bound - left + 1.
            const I skipped =
                V::SubI(V::SetI(static_cast<std::int64_t>(m_params.stepBound) + 1), FromDouble(left));
            // In the example the lane jumps from step 107 to 996, the same point of its cycle, and
            // g, one step further, counts 997. Only j changes, as the values of z are the same
            // there.
            g.j = V::Bits(V::SelectD(m, V::FromBits(skipped), V::FromBits(g.j)));
            // With one step left, the step g has just taken reaches the bound, so the lane is
            // reported as done at once.
            done |= on & V::ToBits(V::EqD(left, V::SetD(1)));
            // Less than a period remains, so further comparisons could find nothing: NaN stops any
            // match and kNever holds off new saves.
            V::MaskStoreD(m_sr[gi], m, V::SetD(std::numeric_limits<double>::quiet_NaN()));
            V::MaskStoreD(m_si[gi], m, V::SetD(std::numeric_limits<double>::quiet_NaN()));
            V::MaskStoreI(m_ns[gi], m, V::SetI(kNever));
        }
        // Finished at the bound.
        j = V::Bits(V::SelectD(V::FromBitsMask(finished),
                               V::FromBits(V::SetI(static_cast<std::int64_t>(m_params.stepBound))),
                               V::FromBits(j)));
        refill |= finished;
        if (!refill)
            return g;
    }
    Finished& f = m_queue[m_queued++];
    const D zr2 = V::LoadD(s.zr2), zi2 = V::LoadD(s.zi2);
    V::StoreD(f.zr, V::LoadD(s.zr));
    V::StoreD(f.zi, V::LoadD(s.zi));
    V::StoreD(f.zr2, zr2);
    V::StoreD(f.zi2, zi2);
    V::StoreI(f.j, j);
    // The address and chunk index must be copied before the refill below overwrites both for the
    // lane's next pixel.
    V::StoreI(f.out, V::LoadI(m_outAt + gi * N));
    V::StoreI(f.active, V::LoadI(m_laneActive + gi * N));
    f.lanes = refill;
    // (Squares summing to 4 or more at the bound escaped at that step;
    // lanes back at a saved state never escape.)
    f.escaped = refill & ~back & V::ToBits(V::GeD(V::Add(zr2, zi2), V::SetD(4.0)));

    const int count = std::popcount(refill);
    const M m = V::FromBitsMask(refill);
    Home& h = m_home[gi];
    // Only refilled lanes take values, consecutive ones from the cursor: with refill 0b101, lanes
    // 0 and 2 get the next two pixels and the cursor moves by two. The cursor must still hold that
    // many, as nothing here checks it.
    const D cr = V::ExpandLoadIn(V::LoadD(h.cr), m, cursor.cr);
    V::StoreD(h.cr, cr);
    V::StoreD(h.ci, V::SelectD(m, V::SetD(cursor.ci), V::LoadD(h.ci)));
    V::StoreD(h.lim, V::SelectD(m, V::SetD(cursor.lim), V::LoadD(h.lim)));
    if constexpr (!V::kDirected)
        V::StoreD(h.crScaled, V::SelectD(m, V::Mul(V::Abs(cr), V::SetD(kSumScale)), V::LoadD(h.crScaled)));
    // A new pixel starts at z = c with its squares ready made and j = 0, just as Refill sets it up
    // in the home arrays.
    g.zr = V::SelectD(m, cr, g.zr);
    g.zr2 = V::ExpandLoadIn(g.zr2, m, cursor.crSq);
    g.zi = V::SelectD(m, V::SetD(cursor.ci), g.zi);
    g.zi2 = V::SelectD(m, V::SetD(cursor.ciSq), g.zi2);
    g.j = V::Bits(V::SelectD(m, V::FromBits(V::SetI(0)), V::FromBits(g.j)));
    // (A lane back at a saved state at the step before the bound is at it
    // now; refilled, it is new. That takes a period of one step, which
    // comparisons kCompareEvery apart never find, but the rule holds
    // whatever the schedule.)
    done &= ~refill;
    // The results' addresses, the cursor's onwards, in the lanes' order.
    const I at =
        V::AddI(V::SetI(reinterpret_cast<std::int64_t>(cursor.out)), V::LoadI(kResultOffsets.data()));
    V::MaskStoreI(m_outAt + gi * N, m, V::ExpandI(m, at));
    cursor.cr += count;
    cursor.crSq += count;
    cursor.out += count;
    cursor.left -= count;
    cursor.taken += count;
    V::MaskStoreI(m_laneActive + gi * N, m, V::SetI(m_current));
    if constexpr (kCycles) {
        V::MaskStoreD(m_sr[gi], m, V::SetD(std::numeric_limits<double>::quiet_NaN()));
        V::MaskStoreD(m_si[gi], m, V::SetD(std::numeric_limits<double>::quiet_NaN()));
        V::MaskStoreI(m_sj[gi], m, V::SetI(0));
        V::MaskStoreI(m_ns[gi], m, V::SetI(kSaveFirst));
    }
    return g;
}

// Puts v into the low mantissa bits of 2^52 and subtracts 2^52 again: 5 becomes 2^52 + 5, then
// 5.0. Holds for 0 <= v < 2^52 only.
template <class V, int G, bool kCycles>
inline typename LaneKernel<V, G, kCycles>::D LaneKernel<V, G, kCycles>::ToDouble(I v)
{
    return V::Sub(V::FromBits(V::OrI(v, V::Bits(V::SetD(0x1p52)))), V::SetD(0x1p52));
}

template <class V, int G, bool kCycles>
inline typename LaneKernel<V, G, kCycles>::I LaneKernel<V, G, kCycles>::FromDouble(D v)
{
    return V::SubI(V::Bits(V::Add(v, V::SetD(0x1p52))), V::Bits(V::SetD(0x1p52)));
}

template <class V, int G, bool kCycles>
void LaneKernel<V, G, kCycles>::StepArrays(const double* cReal, const double* cImag, OrbitValues* z,
                                           bool* escaped, bool* ok, int count)
{
    for (int base = 0; base < count; base += N) {
        const int n = count - base < N ? count - base : N;
        Home h;
        for (int i = 0; i < N; ++i) {
            // A short last batch is padded with its first pixel, so that each lane computes on
            // real input: with N = 8 and count = 10, lanes 2 to 7 of the second batch repeat pixel
            // 8. Their results are dropped.
            const int k = base + (i < n ? i : 0);
            h.cr[i] = cReal[k];
            h.ci[i] = cImag[k];
            h.lim[i] = ImagSqLimit(cImag[k]);
            h.crScaled[i] = std::fabs(cReal[k]) * kSumScale;
            h.zr[i] = z[k].zReal;
            h.zi[i] = z[k].zImag;
            h.zr2[i] = z[k].zRealSq;
            h.zi2[i] = z[k].zImagSq;
            h.j[i] = 0;
        }
        const M all = V::FromBitsMask(kAllLanes);
        Next next = Compute(Load(h), h);
        if (V::ToBits(Ok(next, all)) != kAllLanes)
            FixTies(next, all);
        NextHome stored;
        StoreNext(stored, next, kAllLanes & ~V::ToBits(Good(next, all)));
        const std::uint32_t err = FixFlagged(h, stored);
        for (int i = 0; i < n; ++i) {
            const double zr2 = stored.zr2[i], zi2 = stored.zi2[i];
            ok[base + i] = !((err >> i) & 1);
            // EscapedExactly is true for any sum other than 4, smaller ones included, so the test
            // for 4 or more has to come first.
            escaped[base + i] = zr2 + zi2 >= 4.0 && EscapedExactly(zr2, zi2);
            z[base + i] = OrbitValues{stored.zr[i], stored.zi[i], zr2, zi2};
        }
    }
}

// Moves only the step count: with bound 1000, j = 107 and the save at 100, left is 893 % 7 = 4 and
// j becomes 996. False means the present state is already the one at the bound, and the caller
// finishes the lane.
template <class V, int G, bool kCycles>
bool LaneKernel<V, G, kCycles>::SkipPeriods(int gi, int i, std::int64_t& j)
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

template <class V, int G, bool kCycles> bool LaneKernel<V, G, kCycles>::BackAtSavedLane(int gi, int i)
{
    if constexpr (!kCycles)
        return false;
    const Home& h = m_home[gi];
    // The strict comparison of step counts keeps the period at 1 or more, which SkipPeriods
    // divides by.
    if (h.zr[i] == m_sr[gi][i] && h.zi[i] == m_si[gi][i] && m_sj[gi][i] < h.j[i])
        return true;
    if (h.j[i] >= m_ns[gi][i]) {
        m_sr[gi][i] = h.zr[i];
        m_si[gi][i] = h.zi[i];
        m_sj[gi][i] = h.j[i];
        m_ns[gi][i] = h.j[i] + kSaveGap + h.j[i] / 8;
    }
    return false;
}

template <class V, int G, bool kCycles> void LaneKernel<V, G, kCycles>::WriteResults()
{
    for (int q = 0; q < m_queued; ++q) {
        const Finished& f = m_queue[q];
        // lanes &= lanes - 1 clears the lowest set bit, so the loop visits just the lanes queued.
        for (std::uint32_t lanes = f.lanes; lanes; lanes &= lanes - 1) {
            const int i = std::countr_zero(lanes);
            PixelResult r;
            r.z = OrbitValues{f.zr[i], f.zi[i], f.zr2[i], f.zi2[i]};
            r.steps = static_cast<std::uint64_t>(f.j[i]);
            r.escaped = (f.escaped >> i) & 1;
            r.status = kFinished;
            *reinterpret_cast<PixelResult*>(f.out[i]) = r;
            // Not PixelDone: the lane was refilled when its result was queued, so it must not be
            // marked idle, and the number of pixels in flight has not changed.
            this->ResultDone(static_cast<int>(f.active[i]));
        }
    }
    m_queued = 0;
}

template <class V, int G, bool kCycles> void LaneKernel<V, G, kCycles>::ResetCycles(int gi, int i)
{
    m_sr[gi][i] = m_si[gi][i] = std::numeric_limits<double>::quiet_NaN(); // nothing saved yet
    m_sj[gi][i] = 0;
    m_ns[gi][i] = kSaveFirst;
}

// Redoes flagged lanes from h, the state before the step, and overwrites what the vector step left
// in n. A set bit in the result marks a lane whose store overflowed.
template <class V, int G, bool kCycles>
std::uint32_t LaneKernel<V, G, kCycles>::FixFlagged(const Home& h, NextHome& n)
{
    std::uint32_t errBits = 0;
    std::uint32_t flagged = n.flag;
    while (flagged) {
        const int i = std::countr_zero(flagged);
        flagged &= flagged - 1;
        OrbitValues z{h.zr[i], h.zi[i], h.zr2[i], h.zi2[i]};
        if (!StepLane(h.cr[i], h.ci[i], z)) {
            errBits |= 1u << i;
            z = OrbitValues{};
        }
        n.zr[i] = z.zReal;
        n.zi[i] = z.zImag;
        n.zr2[i] = z.zRealSq;
        n.zi2[i] = z.zImagSq;
    }
    return errBits;
}

template <class V, int G, bool kCycles> void LaneKernel<V, G, kCycles>::StepFlagged()
{
    for (int gi = m_exitFirst; gi < m_exitFirst + m_exitCount; ++gi) {
        Home& h = m_home[gi];
        const Start& s = m_start[gi];
        Event e = m_event[gi]; // the lanes that finished at the step before
        for (std::uint32_t flagged = m_flagged[gi]; flagged; flagged &= flagged - 1) {
            const int i = std::countr_zero(flagged);
            // The scalar step starts again from m_start, since the home arrays are where its
            // result goes. h.j is left alone.
            OrbitValues z{s.zr[i], s.zi[i], s.zr2[i], s.zi2[i]};
            if (!StepLane(h.cr[i], h.ci[i], z)) {
                e.err |= 1u << i;
                z = OrbitValues{};
            }
            h.zr[i] = z.zReal;
            h.zi[i] = z.zImag;
            h.zr2[i] = z.zRealSq;
            h.zi2[i] = z.zImagSq;
        }
        // Every lane is tested, not just the flagged ones, because any lane of the group may have
        // ended at this step.
        for (int i = 0; i < N; ++i) {
            if ((e.err >> i) & 1 || h.zr2[i] + h.zi2[i] >= 4.0 ||
                static_cast<std::uint64_t>(h.j[i]) == m_params.stepBound)
                e.done |= 1u << i;
        }
        if constexpr (kCycles) {
            // Also here: a lane flagged at every comparison step would
            // otherwise never be found periodic.
            if ((m_step & (kCompareEvery - 1)) == 0) {
                // Runs after the scalar results are in the home arrays, so repaired lanes are
                // compared with their true state. Lanes already done are left out, neither
                // compared nor saved.
                const std::uint32_t back =
                    CompareAndSave(gi, Load(h), (m_step & (kSaveEvery - 1)) == 0, kAllLanes & ~e.done);
                e.back |= back;
                e.done |= back;
            }
        }
        if (e.done)
            HandleEvents(gi, e);
    }
}

template <class V, int G, bool kCycles> void LaneKernel<V, G, kCycles>::HandleEvents(int gi, const Event& e)
{
    Home& h = m_home[gi];
    std::uint32_t done = e.done;
    while (done) {
        const int i = std::countr_zero(done);
        done &= done - 1;
        const bool err = (e.err >> i) & 1;
        const bool esc = !err && h.zr2[i] + h.zi2[i] >= 4.0 && EscapedExactly(h.zr2[i], h.zi2[i]);
        const auto j = static_cast<std::uint64_t>(h.j[i]);
        if (!err && !esc && j != m_params.stepBound) {
            // A sum of squares of exactly 4 in doubles that is not above 4
            // goes on; such a lane comes here at every step and is compared
            // with its saved state here (docs/fast-renderer.md §5).
            if (!((e.back >> i) & 1) && !BackAtSavedLane(gi, i))
                continue;
            // h.j[i] goes in by reference: a skip moves the lane forward in place and it keeps
            // running.
            if (SkipPeriods(gi, i, h.j[i]))
                continue;
        }
        // A periodic lane reports the bound as its steps even though it stopped earlier. Finish
        // must precede Refill, which replaces the result address and chunk index that Finish uses.
        Finish(gi * N + i, h.zr[i], h.zi[i], h.zr2[i], h.zi2[i], esc || err ? j : m_params.stepBound, esc,
               err ? kNeedsReference : kFinished);
        Refill(gi, i);
    }
}

template <class V, int G, bool kCycles> void LaneKernel<V, G, kCycles>::SetIdle(int gi, int i)
{
    Home& h = m_home[gi];
    h.cr[i] = h.ci[i] = h.lim[i] = h.crScaled[i] = h.zi[i] = h.zi2[i] = 0;
    // With c = 0, z = 1 steps to itself, so an idle lane can go on stepping with its group and
    // never escapes.
    h.zr[i] = h.zr2[i] = 1;
    h.j[i] = kIdleStep;
    m_sr[gi][i] = m_si[gi][i] = std::numeric_limits<double>::quiet_NaN();
    m_sj[gi][i] = 0;
    m_ns[gi][i] = kNever;
}

template <class V, int G, bool kCycles> void LaneKernel<V, G, kCycles>::Refill(int gi, int i)
{
    LanePixel p;
    if (!TakeNext(gi * N + i, p)) {
        SetIdle(gi, i);
        return;
    }
    Home& h = m_home[gi];
    h.cr[i] = h.zr[i] = p.cr;
    h.ci[i] = h.zi[i] = p.ci;
    h.lim[i] = p.imagSqLimit;
    h.crScaled[i] = std::fabs(p.cr) * kSumScale;
    h.zr2[i] = p.crSq;
    h.zi2[i] = p.ciSq;
    h.j[i] = 0;
    // Without this the new pixel could match the previous pixel's saved state and pass for
    // periodic.
    ResetCycles(gi, i);
}

template <class V, int G, bool kCycles> void LaneKernel<V, G, kCycles>::RefillIdle(int gi)
{
    // m_ended is read again for each lane, as a Refill may find the source at its end and set it.
    for (int i = 0; i < N; ++i)
        if (Idle(gi * N + i) && !m_ended)
            Refill(gi, i);
}

} // namespace fastrender
