#pragma once
// The parameters a drawing is made from, as kelmaro-render keeps them: in a
// parameter file (UTF-8 text, one `key = value` a line, `#` comments) and in
// the text chunks of the PNG files it writes, under the same keys with
// "kelmaro:" before them. Either way, the same command redraws the picture
// bit for bit, at any size.
//
//   real-from, real-to, imag-from, imag-to, depth, color-depth
//               the six field texts exactly as used ("Real von", "bis",
//               "Imaginär von", "bis", "Iterationstiefe", "Farbtiefe")
//   mode        bunt or rotgruen
//   size        WxH, the drawing area in pixels
//   separator   the decimal separator the bounds were read with
//   version     the version of the program that wrote them (not read back)
//
// In a file, a value stands bare (blanks around it dropped, a `#` after a
// blank starts a comment) or in double quotes, with \" \\ \t \n and \xHH for
// any byte; the files written quote every text, so blanks, `#` and bytes that
// are not UTF-8 come back exactly.

#include "codecs/pngwriter.h"
#include "engine/draw_command.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DrawingParameters {
    FieldTexts texts;
    ColorMode mode = ColorMode::Bunt;
    int width = 552;
    int height = 516;
    char separator = ',';
};

// Parameters as far as a file or a picture gives them.
struct ParameterValues {
    std::array<std::optional<std::string>, 6> texts;
    std::optional<ColorMode> mode;
    std::optional<std::pair<int, int>> size;
    std::optional<char> separator;
};

// The largest side of a drawing, in pixels (the picture writers' bound).
int MaxDrawingSide();

// The parsers of the option values, shared with the command line; false for a bad value.
bool ParseDrawingSize(std::string_view text, int& width, int& height);
std::optional<ColorMode> ParseColorMode(std::string_view text);
const char* ColorModeName(ColorMode mode);

// Sets `key` to `value`; the error text for an unknown key or a bad value.
std::optional<std::string> SetParameter(ParameterValues& values, std::string_view key,
                                        std::string_view value);

// A parameter file's text; throws ParameterFileError for a line it cannot take.
ParameterValues ParseParameterFile(std::string_view text);
std::string FormatParameterFile(const DrawingParameters& parameters);

class ParameterFileError {
public:
    ParameterFileError(int line, std::string message) : m_line(line), m_message(std::move(message)) {}
    int Line() const { return m_line; }
    const std::string& Message() const { return m_message; }

private:
    int m_line;
    std::string m_message;
};

// The text chunks of a picture, and back. Without all of the keys above but
// the version, ParametersFromTexts gives the first one missing in `missing`.
std::vector<PngText> ParameterTexts(const DrawingParameters& parameters);
std::optional<ParameterValues> ParametersFromTexts(const std::vector<PngText>& texts, std::string& missing);
