// Speed of the fast renderer against the reference renderer and against a
// plain double-precision escape-time loop, run by hand:
//   build/<dir>/bench/render_bench [--size WxH] [--simd avx512|avx2|portable]
//                                  [--threads N] [--repeat N] [--no-reference] [--no-cycles]
// For the default example and "Spiralnebel 1" (1680 x 1000 unless --size) it
// times drawings and prints the times and the ratios fast / plain double and
// reference / fast, as wall-clock time and, for the first, as processor time
// (all threads; the fast renderer's is at least its wall time times the
// number of cores it kept busy). The fast drawing and the plain loop run --repeat times
// (default 5) and the best time counts, as other work on the machine only
// ever adds time; the reference runs once. Where the processor's clock
// varies from second to second, the median of the ratios of runs that
// followed each other is the steadier figure, and is printed as well. The plain loop uses the same
// mapping and the same step bound on one thread, with no shortcut of any kind.
// The fast drawing is checked against the reference one when both run.

#include "bench/drawing_timer.h"
#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/fastrender/fastrender.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    int width = 1680, height = 1000;
    FastOptions fast;
    bool reference = true;
    int repeat = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue && std::sscanf(argv[++i], "%dx%d", &width, &height) == 2 &&
            width > 0 && height > 0 && width <= 8192 && height <= 8192) {
        } else if (arg == "--simd" && hasValue && ParseSimdPath(argv[i + 1])) {
            fast.path = *ParseSimdPath(argv[++i]);
        } else if (arg == "--threads" && hasValue && std::atoi(argv[i + 1]) > 0) {
            fast.threads = std::atoi(argv[++i]);
        } else if (arg == "--repeat" && hasValue && std::atoi(argv[i + 1]) > 0) {
            repeat = std::atoi(argv[++i]);
        } else if (arg == "--no-reference") {
            reference = false;
        } else if (arg == "--no-cycles") {
            fast.detectCycles = false;
        } else {
            std::fprintf(stderr,
                         "usage: render_bench [--size WxH] [--simd avx512|avx2|portable] [--threads N] "
                         "[--repeat N] [--no-reference] [--no-cycles]\n");
            return 2;
        }
    }

    const SimdPath path = ResolveSimdPath(fast.path);
    std::printf("%d x %d, fast renderer: %s, %s threads, cycle detection %s\n", width, height,
                SimdPathName(path), fast.threads > 0 ? std::to_string(fast.threads).c_str() : "all",
                fast.detectCycles ? "on" : "off");
    int status = 0;
    for (const char* name : {"Apfelmänchen Standart", "Spiralnebel 1"}) {
        const Example& example = *FindExample(name);
        // "Iterationstiefe" and "Farbtiefe" of the examples: the step bound is the smaller one.
        const long bound = std::min(std::atol(std::string(example.texts[4]).c_str()),
                                    std::atol(std::string(example.texts[5]).c_str()));
        long long checksum = 0;
        std::vector<std::int32_t> fastValues, refValues;
        Timing plain, fastTime;
        std::vector<double> ratios;
        for (int r = 0; r < repeat; ++r) {
            const Timing p = TimePlainDouble(example, width, height, bound, checksum);
            const Timing f = TimeDrawing(
                example, width, height,
                [&](RenderState& s, PixelSink& sink, MessagePump& m) {
                    DrawMandelbrotFast(s, sink, m, fast);
                },
                fastValues);
            plain.Keep(p);
            fastTime.Keep(f);
            ratios.push_back(f.wall / p.wall);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf(
            "%-22s plain double %6.3f s  fast %6.3f s  fast/plain %.3f   processor time: plain %.3f s, "
            "fast %.3f s, fast/plain %.3f   median of the runs' fast/plain %.3f\n",
            name, plain.wall, fastTime.wall, fastTime.wall / plain.wall, plain.cpu, fastTime.cpu,
            fastTime.cpu / plain.cpu, ratios[ratios.size() / 2]);
        if (reference) {
            const Timing refTime = TimeDrawing(example, width, height, {}, refValues);
            const bool same = refValues == fastValues;
            std::printf("%-22s reference %6.3f s  reference/fast %.1f   pictures %s\n", name, refTime.wall,
                        refTime.wall / fastTime.wall, same ? "identical" : "DIFFER");
            if (!same)
                status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}
