// Throughput of the extended model and the six-byte store, run by hand:
//   build/<dir>/bench/extended_bench [iterations]
// The loop is the shape of the renderer's inner step: z <- z^2 + c with every
// register stored as a Real48.

#include "engine/extended.h"
#include "engine/real48.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const long iterations = argc > 1 ? std::atol(argv[1]) : 5000000;
    Real48 cReal, cImag, zReal, zImag, zRealSq, zImagSq;
    StoreReal48(extended::FromInt64(-7537) * extended::TenThousandth(), cReal);
    StoreReal48(extended::FromInt64(1002) * extended::TenThousandth(), cImag);
    zReal = cReal;
    zImag = cImag;
    const Extended two = extended::FromInt64(2);
    const Extended four = extended::FromInt64(4);
    long escaped = 0;

    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
        StoreReal48(LoadReal48(zReal) * LoadReal48(zReal), zRealSq);
        StoreReal48(LoadReal48(zImag) * LoadReal48(zImag), zImagSq);
        StoreReal48(two * LoadReal48(zReal) * LoadReal48(zImag) + LoadReal48(cImag), zImag);
        StoreReal48(LoadReal48(zRealSq) - LoadReal48(zImagSq) + LoadReal48(cReal), zReal);
        if (LoadReal48(zRealSq) + LoadReal48(zImagSq) > four) {
            ++escaped;
            zReal = cReal;
            zImag = cImag;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Eight arithmetic operations and six stores per step.
    std::printf("%ld steps in %.3f s: %.1f ns per step, %.1f M operations/s (%ld escapes)\n", iterations,
                seconds, seconds * 1e9 / static_cast<double>(iterations),
                8.0 * static_cast<double>(iterations) / seconds / 1e6, escaped);
    return 0;
}
