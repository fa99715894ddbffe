#pragma once
// The lane kernels as the tests call them: every instruction set this
// processor has, and one step of many lanes checked against the exact step.

#include "engine/exact_step.h"
#include "engine/fastrender/fastrender.h"
#include "engine/fastrender/lanes.h"

#include <gtest/gtest.h>

#include <ios>
#include <memory>
#include <utility>
#include <vector>

using StepLanesFn = void (*)(const double*, const double*, OrbitValues*, bool*, bool*, int);
using RunLanesFn = void (*)(const fastrender::KernelParams&, fastrender::ChunkSource&);

// The one-step entry of each kernel the processor can run, by name.
inline std::vector<std::pair<const char*, StepLanesFn>> LaneSteps()
{
    std::vector<std::pair<const char*, StepLanesFn>> all{{"portable", fastrender::StepLanesPortable}};
#if defined(__x86_64__)
    if (SimdPathAvailable(SimdPath::Avx2))
        all.emplace_back("avx2", fastrender::StepLanesAvx2);
    if (SimdPathAvailable(SimdPath::Avx512))
        all.emplace_back("avx512", fastrender::StepLanesAvx512);
#endif
    return all;
}

// The whole-run entry of each kernel the processor can run, by name.
inline std::vector<std::pair<const char*, RunLanesFn>> Kernels()
{
    std::vector<std::pair<const char*, RunLanesFn>> all{{"portable", fastrender::RunLanesPortable}};
#if defined(__x86_64__)
    if (SimdPathAvailable(SimdPath::Avx2))
        all.emplace_back("avx2", fastrender::RunLanesAvx2);
    if (SimdPathAvailable(SimdPath::Avx512))
        all.emplace_back("avx512", fastrender::RunLanesAvx512);
#endif
    return all;
}

// A lane's c and its state before a step.
struct LaneCase {
    double cr, ci;
    OrbitValues z;
};

// The state with z = (zr, zi) and its squares as the stores leave them.
inline OrbitValues StateFor(double zr, double zi)
{
    return OrbitValues{zr, zi, exact::MulStore(zr, zr).value, exact::MulStore(zi, zi).value};
}

// One step of every case in the lanes of every kernel, against the exact
// step: the same state, the same escape, no overflow.
inline void ExpectStepsExact(const std::vector<LaneCase>& cases)
{
    std::vector<double> cr, ci;
    std::vector<OrbitValues> expected;
    std::vector<char> expectedEscaped;
    for (const LaneCase& c : cases) {
        cr.push_back(c.cr);
        ci.push_back(c.ci);
        OrbitValues z = c.z;
        bool escaped = false;
        ASSERT_TRUE(ExactIterationStep(c.cr, c.ci, z, escaped));
        expected.push_back(z);
        expectedEscaped.push_back(escaped);
    }
    for (const auto& [name, step] : LaneSteps()) {
        SCOPED_TRACE(name);
        std::vector<OrbitValues> z;
        for (const LaneCase& c : cases)
            z.push_back(c.z);
        std::unique_ptr<bool[]> escaped(new bool[cases.size()]), ok(new bool[cases.size()]);
        step(cr.data(), ci.data(), z.data(), escaped.get(), ok.get(), static_cast<int>(cases.size()));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "case " << i << std::hexfloat << ": c " << cr[i] << " "
                                            << ci[i] << " z " << cases[i].z.zReal << " " << cases[i].z.zImag
                                            << " " << cases[i].z.zRealSq << " " << cases[i].z.zImagSq);
            ASSERT_TRUE(ok[i]);
            ASSERT_EQ(z[i], expected[i]);
            ASSERT_EQ(escaped[i], static_cast<bool>(expectedEscaped[i]));
        }
    }
}
