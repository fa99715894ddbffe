#pragma once
// Shared pieces of the fuzz targets: the one allowed way out of a reader is an
// exception of the program's own error classes; anything else aborts, so that
// libFuzzer keeps the input as a finding.

#include "engine/exceptions.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace fuzz {

[[noreturn]] inline void Fail(const char* what, const char* detail)
{
    std::fprintf(stderr, "FUZZ FINDING: %s: %s\n", what, detail);
    std::fflush(stderr);
    std::abort();
}

// Runs `body`; an exception of one of `Allowed` ends it quietly, any other
// exception (std::bad_alloc, std::out_of_range, a wrong error class) aborts.
template <class... Allowed, class Body> void Guarded(Body&& body)
{
    try {
        body();
    } catch (const Exception& error) {
        const bool allowed = (... || (dynamic_cast<const Allowed*>(&error) != nullptr));
        if (!allowed)
            Fail(typeid(error).name(), error.what());
        if (error.Message().empty())
            Fail("error without message", typeid(error).name());
    } catch (const std::exception& error) {
        Fail(typeid(error).name(), error.what());
    } catch (...) {
        Fail("unknown exception", "");
    }
}

// Starts the offscreen GUI application once; readers that draw need it.
void InitGuiApplication();

} // namespace fuzz
