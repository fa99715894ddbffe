#pragma once
// The fourteen example regions. Texts are stored with a comma as decimal separator.

#include <array>
#include <span>
#include <string>
#include <string_view>

struct Example {
    std::string_view name;
    std::array<std::string_view, 6> texts;
};

std::span<const Example> Examples();

// Exact, case-sensitive look-up; nullptr when no example has that name.
const Example* FindExample(std::string_view name);

// A program-written bound text with its comma replaced by `separator`.
std::string WithSeparator(std::string_view text, char separator);
