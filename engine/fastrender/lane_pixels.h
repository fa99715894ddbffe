#pragma once
// The lane kernel's bookkeeping (docs/fast-renderer.md §4): which pixel each
// lane holds, where its result goes, and the chunks in the kernel's hands,
// handed back once all their pixels are finished. Knows nothing of vectors.

#include "engine/fastrender/lanes.h"
#include "engine/fastrender/scalar_step.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fastrender {

// A pixel as it enters a lane: z = c and the squares PixelStart stores.
struct LanePixel {
    double cr = 0, ci = 0, crSq = 0, ciSq = 0;
    double imagSqLimit = 0; // ImagSqLimit(ci)
};

#if defined(__x86_64__)
// Asks for the 64-byte lines of [p, p + bytes) for writing. Only for
// processors with PREFETCHW. (As an asm statement: a prefetch builtin with
// nothing else in a function lets the compiler drop the call.)
inline void PrefetchForWriting(const void* p, std::size_t bytes)
{
    for (std::size_t b = 0; b < bytes; b += 64)
        asm volatile("prefetchw %0" ::"m"(static_cast<const char*>(p)[b]));
}
#endif

// Lanes of G groups of N; with kPrefetchResults, a chunk's results are
// asked for writing when it is fetched (x86-64 only).
template <int N, int G, bool kPrefetchResults> class LanePixels {
protected:
    static constexpr int kLanes = N * G;

    LanePixels(const KernelParams& params, ChunkSource& source) : m_params(params), m_source(source)
    {
        m_active.resize(kLanes + 2);
        m_finished.reserve(kLanes + 2);
        for (std::int64_t& a : m_laneActive)
            a = -1;
    }

    // A chunk with pixels in lanes or still to hand out.
    // (`next` and `pending` are kept apart: written separately, they would
    // otherwise be read as one, which a store to one of them just before
    // cannot serve.)
    struct Active {
        int next = 0; // first pixel not yet handed out
        Chunk chunk;
        double imagSqLimit = 0;
        bool allLanes = false; // every pixel takes a lane
        bool used = false;
        int pending = 0; // pixels handed out and not finished
    };

    bool Idle(int lane) const { return m_laneActive[lane] < 0; }
    PixelResult* Out(int lane) const { return reinterpret_cast<PixelResult*>(m_outAt[lane]); }

    // Hands out a lane's result; a chunk whose pixels are all finished is
    // handed back later (FinishChunks), outside the stepping loop.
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
        *Out(lane) = r;
        PixelDone(lane);
    }

    void PixelDone(int lane)
    {
        ResultDone(static_cast<int>(m_laneActive[lane]));
        --m_inFlight;
        --m_groupInFlight[lane / N];
        m_laneActive[lane] = -1;
    }

    // A result of chunk ai is written.
    void ResultDone(int ai)
    {
        Active& a = m_active[ai];
        --a.pending;
        if (a.pending == 0 && a.next == a.chunk.count) [[unlikely]]
            m_finished.push_back(ai); // capacity reserved: no allocation
    }

    // Pixel p of chunk ai goes into a lane.
    void Take(int lane, int ai, int p)
    {
        Active& a = m_active[ai];
        ++a.pending;
        ++m_inFlight;
        ++m_groupInFlight[lane / N];
        m_laneActive[lane] = ai;
        m_outAt[lane] = reinterpret_cast<std::int64_t>(a.chunk.out + p);
    }

    // The current chunk can give `needed` lanes their next pixels, all of
    // them lane pixels (the refill in registers).
    bool CanTakeFast(int needed) const
    {
        if (m_current < 0)
            return false;
        const Active& a = m_active[m_current];
        return a.allLanes && a.next + needed <= a.chunk.count;
    }

    // Gives `lane` its next pixel, running pixels that take no lane on the
    // way; false when no pixel can be had now (the lane stays idle).
    bool TakeNext(int lane, LanePixel& pixel)
    {
        for (;;) {
            int ai = m_current;
            if (ai < 0 || m_active[ai].next == m_active[ai].chunk.count) [[unlikely]] {
                ai = FetchChunk(m_inFlight == 0);
                if (ai < 0)
                    return false;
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
                    RunScalarPixel(m_params, c.cReal[p], c.cImag,
                                   OrbitValues{c.cReal[p], c.cImag, c.cRealSq[p], c.cImagSq}, r);
                c.out[p] = r;
                PixelDone(lane);
                continue;
            }
            pixel = LanePixel{c.cReal[p], c.cImag, c.cRealSq[p], c.cImagSq, a.imagSqLimit};
            return true;
        }
    }

    void FinishChunks()
    {
        for (int ai : m_finished) {
            m_source.Done(m_active[ai].chunk);
            m_active[ai].used = false;
        }
        m_finished.clear();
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
        a.imagSqLimit = ImagSqLimit(chunk.cImag);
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
#if defined(__x86_64__)
        // The results' lines were last read by the driver, often on another
        // core (it reuses a window of results): asking for them now overlaps
        // those transfers with the steps before the results come.
        if constexpr (kPrefetchResults)
            PrefetchForWriting(chunk.out, static_cast<std::size_t>(chunk.count) * sizeof(PixelResult));
#endif
        m_current = slot;
        return slot;
    }

    const KernelParams m_params;
    ChunkSource& m_source;
    // Per lane: the index into m_active of its pixel's chunk (-1: idle lane),
    // and the address of its result (as integers, so that the vector refill
    // writes them).
    alignas(64) std::int64_t m_laneActive[kLanes];
    alignas(64) std::int64_t m_outAt[kLanes] = {};
    std::vector<Active> m_active;
    std::vector<int> m_finished; // chunks whose pixels are all finished, to hand back
    int m_current = -1;
    int m_inFlight = 0;
    int m_groupInFlight[G] = {};
    bool m_ended = false;
};

} // namespace fastrender
