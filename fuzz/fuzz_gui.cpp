#include "fuzz/fuzz_common.h"

#include <QGuiApplication>

#include <cstdlib>

namespace fuzz {

void InitGuiApplication()
{
    if (QGuiApplication::instance() != nullptr)
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "kelmaro-fuzz";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends; libFuzzer never returns from its loop.
    new QGuiApplication(argc, argv);
}

} // namespace fuzz
