#pragma once
// The lane kernel whole, for the units that instantiate it over their
// instruction set's backend (avx512.cpp, avx2.cpp, portable.cpp).

#include "engine/fastrender/lane_kernel_events.h"

namespace fastrender {

template <class V, int G> void RunLanes(const KernelParams& params, ChunkSource& source)
{
    if (params.detectCycles)
        LaneKernel<V, G, true>(params, source).Run();
    else
        LaneKernel<V, G, false>(params, source).Run();
}

} // namespace fastrender
