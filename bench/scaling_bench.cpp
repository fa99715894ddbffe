// How the fast renderer scales with its threads, in one process, run by hand:
//   build/<dir>/bench/scaling_bench [--size WxH] [--threads 1,2,4,8,0] [--rounds N] [--simd ...]
// For the default example and "Spiralnebel 1" (1680 x 1000 unless --size) it
// draws with each thread count in turn (0: one per usable processor), N
// rounds (default 15) through the list so that a change of the machine's
// load hits all counts alike, and prints per count the medians of the wall
// time and of the processor time (all threads), the wall time's share of the
// plain double loop's (one thread, bench/drawing_timer.h), the speed-up
// T1 / TN and the parallel efficiency T1 / (N TN).

#include "bench/drawing_timer.h"
#include "engine/fastrender/fastrender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    int width = 1680, height = 1000, rounds = 15;
    std::vector<int> threads{1, 2, 4, 8, 0};
    SimdPath path = SimdPath::Auto;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue && std::sscanf(argv[++i], "%dx%d", &width, &height) == 2 &&
            width > 0 && height > 0 && width <= 8192 && height <= 8192) {
        } else if (arg == "--threads" && hasValue) {
            threads.clear();
            std::stringstream list(argv[++i]);
            for (std::string t; std::getline(list, t, ',');)
                threads.push_back(std::atoi(t.c_str()));
        } else if (arg == "--rounds" && hasValue && std::atoi(argv[i + 1]) > 0) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--simd" && hasValue && ParseSimdPath(argv[i + 1])) {
            path = *ParseSimdPath(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: scaling_bench [--size WxH] [--threads 1,2,4,8,0] [--rounds N] "
                                 "[--simd avx512|avx2|portable]\n");
            return 2;
        }
    }
    const int all = UsableProcessors();
    for (int& t : threads)
        t = t > 0 ? t : all;
    std::printf("%d x %d, fast renderer: %s, %d usable processors, %d rounds, medians\n", width, height,
                SimdPathName(ResolveSimdPath(path)), all, rounds);
    for (const char* name : {"Apfelmänchen Standart", "Spiralnebel 1"}) {
        const Example& example = *FindExample(name);
        const long bound = std::min(std::atol(std::string(example.texts[4]).c_str()),
                                    std::atol(std::string(example.texts[5]).c_str()));
        std::vector<double> plain;
        std::vector<std::vector<double>> wall(threads.size()), cpu(threads.size());
        std::vector<std::int32_t> values;
        for (int r = 0; r < rounds; ++r) {
            long long checksum = 0;
            if (r < 5)
                plain.push_back(TimePlainDouble(example, width, height, bound, checksum).wall);
            for (std::size_t k = 0; k < threads.size(); ++k) {
                FastOptions fast;
                fast.path = path;
                fast.threads = threads[k];
                const Timing t = TimeDrawing(
                    example, width, height,
                    [&](RenderState& s, PixelSink& sink, MessagePump& m) {
                        DrawMandelbrotFast(s, sink, m, fast);
                    },
                    values);
                wall[k].push_back(t.wall);
                cpu[k].push_back(t.cpu);
            }
        }
        const double p = Median(plain);
        std::printf("%s (plain double loop %.4f s)\n", name, p);
        std::printf("  %7s %9s %9s %10s %9s %10s\n", "threads", "wall s", "cpu s", "fast/plain", "speed-up",
                    "efficiency");
        double t1 = 0;
        for (std::size_t k = 0; k < threads.size(); ++k) {
            const double w = Median(wall[k]), c = Median(cpu[k]);
            if (threads[k] == 1)
                t1 = w;
            if (t1 > 0)
                std::printf("  %7d %9.4f %9.4f %10.3f %9.2f %10.2f\n", threads[k], w, c, w / p, t1 / w,
                            t1 / (threads[k] * w));
            else
                std::printf("  %7d %9.4f %9.4f %10.3f\n", threads[k], w, c, w / p);
        }
        std::fflush(stdout);
    }
    return 0;
}
