/*
 * Turns drawing parameters into text and back, for parameter files and for picture text chunks.
 * Both writers take their keys and values from Entries, and both readers hand each key to
 * SetParameter, so a new key has to be added to these two. Reading fills optionals, which keeps an
 * absent key apart from an empty text. The file reader throws at the first bad line, while the
 * chunk reader passes over bad entries and then checks that nothing is missing.
 */
#include "app/render_params.h"

#include "codecs/image_limits.h"
#include "codecs/utf8.h"

#include <cstdio>

namespace {

// The position is the index into the texts arrays, so reordering these names would assign texts to
// the wrong fields.
constexpr std::string_view kTextKeys[6] = {"real-from", "real-to", "imag-from",
                                           "imag-to",   "depth",   "color-depth"};
constexpr std::string_view kChunkPrefix = "kelmaro:";

bool ParseSide(std::string_view text, int& side)
{
    // Six digits give at most 999999, so the sum below cannot overflow an int. Leading zeros count
    // too: "0000552" is refused.
    if (text.empty() || text.size() > 6)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > MaxDrawingSide())
        return false;
    side = value;
    return true;
}

bool IsBlank(char c)
{
    // The carriage return is here so that lines ending in CR LF lose it when trimmed.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A quoted value from its opening quote on; what follows the closing quote
// must be blanks or a comment.
std::string Unquote(std::string_view text, int line)
{
    std::string value;
    // The caller has checked that text[0] is the opening quote.
    std::size_t i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
        // A backslash at the very end leaves i at the size, which is reported below as a missing
        // closing quote.
        if (++i == text.size())
            break;
        const char c = text[i];
        if (c == '"' || c == '\\')
            value += c;
        else if (c == 't')
            value += '\t';
        else if (c == 'n')
            value += '\n';
        else if (c == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                 HexDigit(text[i + 2]) >= 0) {
            // For \x41 this is 4 * 16 + 1 = 65, the letter A. i stands on the x, so two more steps
            // reach the last digit and the loop moves past it.
            value += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else
            throw ParameterFileError(line, "unknown escape '\\" + std::string(1, c) + "' in a quoted value");
    }
    if (i >= text.size())
        throw ParameterFileError(line, "a quoted value without its closing quote");
    const std::string_view rest = Trim(text.substr(i + 1));
    if (!rest.empty() && rest.front() != '#')
        throw ParameterFileError(line, "text after the closing quote");
    // Catches a zero byte written as \x00 as well as a raw one.
    if (value.find('\0') != std::string::npos)
        throw ParameterFileError(line, "a value cannot hold the byte 0");
    return value;
}

// A bare value (blanks before it already dropped): up to a comment that
// follows a blank, blanks dropped.
std::string_view BareValue(std::string_view text)
{
    // "a#b" stays whole, "a #b" gives "a", and a value that starts with # is empty.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '#' && (i == 0 || IsBlank(text[i - 1])))
            return Trim(text.substr(0, i));
    return text;
}

// The inverse of Unquote: each escape written here must be one that Unquote reads. Valid UTF-8
// sequences are copied whole, and a byte that starts none is escaped alone, after which the scan
// resumes at the next byte.
std::string Quote(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = Utf8SequenceLength(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (length == 0 || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            // Backslash, x, two digits and the closing zero. Without the unsigned cast, a negative
            // char such as 0xE4 would print as FFFFFFE4 and be cut off.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        ++i;
    }
    return out + '"';
}

// The keys and values in the order they are written, texts as they stand.
std::vector<std::pair<std::string_view, std::string>> Entries(const DrawingParameters& p)
{
    // The keys are views of string constants, so they stay valid after the return; the values are
    // copies.
    std::vector<std::pair<std::string_view, std::string>> entries;
    entries.emplace_back("version", KELMARO_VERSION);
    for (std::size_t f = 0; f < 6; ++f)
        entries.emplace_back(kTextKeys[f], p.texts[f]);
    entries.emplace_back("mode", ColorModeName(p.mode));
    entries.emplace_back("size", std::to_string(p.width) + "x" + std::to_string(p.height));
    entries.emplace_back("separator", std::string(1, p.separator));
    return entries;
}

} // namespace

int MaxDrawingSide()
{
    return static_cast<int>(kMaxWrittenImageSide);
}

bool ParseDrawingSize(std::string_view text, int& width, int& height)
{
    // Splits at the first x; a second one lands in the height and fails there as a non-digit.
    // Width and height are only assigned once both sides are good.
    const auto x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    int w = 0;
    int h = 0;
    if (!ParseSide(text.substr(0, x), w) || !ParseSide(text.substr(x + 1), h))
        return false;
    width = w;
    height = h;
    return true;
}

std::optional<ColorMode> ParseColorMode(std::string_view text)
{
    if (text == "bunt")
        return ColorMode::Bunt;
    if (text == "rotgruen")
        return ColorMode::RotGruen;
    return std::nullopt;
}

const char* ColorModeName(ColorMode mode)
{
    return mode == ColorMode::Bunt ? "bunt" : "rotgruen";
}

// A repeated key replaces the earlier value. The six texts are taken unchecked here.
std::optional<std::string> SetParameter(ParameterValues& values, std::string_view key, std::string_view value)
{
    for (std::size_t f = 0; f < 6; ++f) {
        if (key == kTextKeys[f]) {
            values.texts[f] = std::string(value);
            return std::nullopt;
        }
    }
    if (key == "mode") {
        // Assigned before the check, so a bad mode also clears an earlier good one, whereas a bad
        // size or separator leaves the earlier value alone.
        values.mode = ParseColorMode(value);
        if (!values.mode)
            return "mode must be bunt or rotgruen";
    } else if (key == "size") {
        int width = 0;
        int height = 0;
        if (!ParseDrawingSize(value, width, height))
            return "size must be WxH, each 0 to " + std::to_string(MaxDrawingSide());
        values.size = std::pair{width, height};
    } else if (key == "separator") {
        // Counts bytes, so a character that takes several bytes in UTF-8 is refused.
        if (value.size() != 1)
            return "separator must be a single character";
        // "version" falls through the test below: accepted and ignored.
        values.separator = value[0];
    } else if (key != "version") {
        return "unknown key '" + std::string(key) + "'";
    }
    return std::nullopt;
}

ParameterValues ParseParameterFile(std::string_view text)
{
    ParameterValues values;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a final newline, end is npos and substr takes all that is left.
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before blank and comment lines are skipped, so error messages give the line's
        // true number in the file.
        ++number;
        if (line.empty() || line.front() == '#')
            continue;
        // Only the first equals sign separates; later ones belong to the value.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            throw ParameterFileError(number, "expected 'key = value'");
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view rest = Trim(line.substr(equals + 1));
        const std::string value =
            !rest.empty() && rest.front() == '"' ? Unquote(rest, number) : std::string(BareValue(rest));
        if (const std::optional<std::string> error = SetParameter(values, key, value))
            throw ParameterFileError(number, *error);
    }
    return values;
}

std::string FormatParameterFile(const DrawingParameters& parameters)
{
    std::string out = "# Drawing parameters of kelmaro-render (kelmaro-render --params FILE)\n";
    // Texts quoted, so that every byte comes back; the other values are plain.
    for (const auto& [key, value] : Entries(parameters)) {
        // The separator counts as text: a bare blank or # would be lost on reading.
        const bool text = key != "version" && key != "mode" && key != "size";
        out += std::string(key) + " = " + (text ? Quote(value) : value) + '\n';
    }
    return out;
}

std::vector<PngText> ParameterTexts(const DrawingParameters& parameters)
{
    std::vector<PngText> texts;
    // The values go in unquoted, as ParametersFromTexts does no unquoting.
    for (const auto& [key, value] : Entries(parameters))
        texts.push_back({std::string(kChunkPrefix) + std::string(key), value});
    return texts;
}

std::optional<ParameterValues> ParametersFromTexts(const std::vector<PngText>& texts, std::string& missing)
{
    ParameterValues values;
    for (const PngText& text : texts) {
        const std::string_view keyword = text.keyword;
        // A keyword shorter than the prefix yields a shorter view, which compares unequal and is
        // skipped.
        if (keyword.substr(0, kChunkPrefix.size()) != kChunkPrefix)
            continue;
        // A key of a later version is passed over; a bad value is as good as none.
        (void)SetParameter(values, keyword.substr(kChunkPrefix.size()), text.text);
    }
    for (std::size_t f = 0; f < 6; ++f) {
        if (!values.texts[f]) {
            missing = kTextKeys[f];
            return std::nullopt;
        }
    }
    // An empty string means that nothing is missing, and it also overwrites whatever the caller
    // had in `missing`.
    missing = !values.mode ? "mode" : !values.size ? "size" : !values.separator ? "separator" : "";
    if (!missing.empty())
        return std::nullopt;
    return values;
}
