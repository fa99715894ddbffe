#pragma once
// kelmaro-render's command line: the options, their parsing and the help text.

#include "codecs/imagefiletype.h"
#include "engine/draw_command.h"
#include "engine/fastrender/fastrender.h"

#include <optional>
#include <string>
#include <vector>

struct RenderOptions {
    FieldTexts texts;
    ColorMode mode = ColorMode::Bunt;
    int width = 552;
    int height = 516;
    char separator = ',';
    std::string valuesFile;
    std::string outFile;
    ImageFileType outType = ImageFileType::Bmp;
    bool reference = false;
    bool quiet = false;
    FastOptions fast;
    bool help = false;
};

struct ParsedOptions {
    std::optional<RenderOptions> options;
    std::string error; // set when options is empty
};

extern const char* const kRenderUsage;

// Reads the arguments after the program name.
ParsedOptions ParseRenderArguments(const std::vector<std::string>& args);

// Writes the usage, the options and the examples to standard output.
void PrintRenderHelp();
