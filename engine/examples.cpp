/*
 * Serves a constant table of preset regions, either whole as a view or one entry by name. Both
 * ways refer to the table itself, so nothing is copied or freed. The texts keep their comma until
 * WithSeparator makes a copy with another decimal separator.
 */
#include "engine/examples.h"

#include <algorithm>

namespace {

// Texts follow the order of FieldTexts: real from and to, imaginary from and to, iteration depth,
// colour depth. Keep the 14 in step with the rows: a surplus row fails to compile, a missing one
// leaves an empty-named entry.
constexpr std::array<Example, 14> kExamples{{
    {"Apfelmänchen Standart", {"-2,02", "1,02", "-1,5", "1,5", "75000", "255"}},
    {"Apfelmänchen Kopf", {"-2,02", "-1,35", "-0,3", "0,3", "75000", "255"}},
    {"Apfelmänchen Kopf-Mitte", {"-1,50", "-1,40", "-0,04", "0,04", "75000", "255"}},
    {"Apfelmänchen Kopf-Seitenarm", {"-1,4295", "-1,3995", "-0,0195", "0,0195", "75000", "255"}},
    {"Randausschnitt 1", {"-0,620", "-0,567", "0,60", "0,64", "75000", "255"}},
    {"Randausschnitt 1 (vergrößert)", {"-0,602", "-0,584", "0,613", "0,627", "75000", "255"}},
    {"Randausschnitt 2", {"0,3083", "0,3277", "-0,042", "-0,02942", "75000", "255"}},
    {"Randausschnitt 3", {"-1,259", "-1,242", "-0,05", "-0,07", "75000", "255"}},
    {"Randausschnitt 4", {"-1,2514", "-1,2506", "0,0250", "0,0256", "75000", "255"}},
    {"Spiralnebel 1", {"-0,7692", "-0,7632", "0,0979", "0,1036", "75000", "255"}},
    {"Spiralnebel 2", {"-0,7672", "-0,7652", "0,0999", "0,1016", "75000", "255"}},
    {"Spiralnebel 3", {"-0,75373", "-0,75293", "-0,04719", "-0,0467", "75000", "255"}},
    {"Spiralnebel 4", {"-0,7672", "-0,7654", "0,1002", "0,1015", "75000", "255"}},
    {"Spiralnebel 5", {"-0,748", "-0,745", "0,114", "0,1163", "75000", "255"}},
}};

} // namespace

std::span<const Example> Examples()
{
    return kExamples;
}

const Example* FindExample(std::string_view name)
{
    const auto it =
        std::find_if(kExamples.begin(), kExamples.end(), [name](const Example& e) { return e.name == name; });
    return it == kExamples.end() ? nullptr : &*it;
}

// Replaces every comma, so "-2,02" with '.' gives "-2.02", while "75000" comes back unchanged.
std::string WithSeparator(std::string_view text, char separator)
{
    std::string result(text);
    std::replace(result.begin(), result.end(), ',', separator);
    return result;
}
