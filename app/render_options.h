#pragma once
// kelmaro-render's command line: the options, their parsing (with the
// parameters of a parameter file or a picture under them) and the help text.

#include "app/render_params.h"
#include "codecs/imagefiletype.h"
#include "engine/draw_command.h"
#include "engine/fastrender/fastrender.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file name that stands for standard output.
inline constexpr const char* kStandardOutputName = "-";

struct RenderOptions {
    DrawingParameters drawing;
    // Empty: not written; kStandardOutputName: to standard output.
    std::string valuesFile;
    std::string outFile;
    ImageFileType outType = ImageFileType::Png;
    std::string saveParamsFile;
    // The print resolution written into the picture; 0: none.
    std::uint32_t dpi = 0;
    bool reference = false;
    bool quiet = false;
    FastOptions fast;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    std::optional<RenderOptions> options;
    // When options is empty: the message, and the exit status: 2 for a bad
    // command line (shown with the usage), 1 for a file of parameters that
    // cannot be read or holds none.
    std::string error;
    int status = 2;
};

extern const char* const kRenderUsage;

// Reads the arguments after the program name; reads the file of --params or --from.
ParsedOptions ParseRenderArguments(const std::vector<std::string>& args);

// Writes the usage, the options and the examples to standard output.
void PrintRenderHelp();
