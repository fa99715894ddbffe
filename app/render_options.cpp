/*
 * Turns the arguments of kelmaro-render into the options of one run, or into an error text with an
 * exit status. ReadArguments first collects what was typed in a CommandLine, where an unset
 * optional, a null pointer or an empty file name means "not given". ReadParameterSource then loads
 * the parameter file or picture, Merge fills the drawing from command line, file and defaults, and
 * CheckOutputs tests the outputs. Merging waits until every argument is read, so a file never
 * overrides an option typed before it, and the size check needs the merged size.
 */
#include "app/render_options.h"

#include "codecs/file_errors.h"
#include "codecs/filebytes.h"
#include "codecs/pngdecoder.h"
#include "codecs/rgbfilewriter.h"
#include "engine/examples.h"

#include <iostream>
#include <string_view>

namespace {

// A parameter file is a few lines; anything larger is not one.
constexpr std::uint64_t kMaxParameterFileBytes = std::uint64_t{1} << 20;
// A picture is mapped, not read: only its first chunks are looked at.
constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 40;
constexpr std::uint32_t kMaxDpi = 1000000;

// What the command line says, before the parameters of a file go under it.
struct CommandLine {
    // Takes the settings no parameter file supplies, such as threads and output names; its drawing
    // part stays at the defaults until Merge replaces it.
    RenderOptions options;
    // Not owned. Null lets Merge tell "no example named", where file texts count, from the first
    // example named explicitly, which beats them.
    const Example* example = nullptr;
    std::optional<FieldTexts> fields;
    std::optional<ColorMode> mode;
    std::optional<std::pair<int, int>> size;
    std::optional<char> separator;
    std::optional<ImageFileType> format;
    std::string paramsFile;
    std::string fromFile;
};

// Accepts plain digits for 1 to max; signs and spaces fail, leading zeros pass. Ten digits at most
// keep the sum far below the 64-bit limit. On failure `number` is left unchanged.
bool ParseNumber(std::string_view text, std::uint32_t max, std::uint32_t& number)
{
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Compared in 64 bits before narrowing: 4294967297 would otherwise become 1 and pass.
    if (value < 1 || value > max)
        return false;
    number = static_cast<std::uint32_t>(value);
    return true;
}

// Status 2 makes main print the usage after the error; callers pass 1 when a file, not the command
// line, is at fault.
ParsedOptions Fail(std::string error, int status = 2)
{
    return ParsedOptions{std::nullopt, std::move(error), status};
}

// Must list the same names as ApplyValue handles: a name added only here would end in its last
// branch and be stored as the --from file.
bool TakesValue(std::string_view name)
{
    for (const std::string_view option :
         {"--example", "--mode", "--size", "--separator", "--values", "--out", "--format", "--threads",
          "--simd", "--params", "--save-params", "--from", "--dpi"})
        if (name == option)
            return true;
    return false;
}

// Applies an option that takes one value; the error text when it is bad.
std::optional<std::string> ApplyValue(CommandLine& line, std::string_view name, const std::string& value)
{
    RenderOptions& options = line.options;
    if (name == "--example") {
        line.example = FindExample(value);
        if (!line.example)
            return "no example named '" + value + "' (see --help)";
    } else if (name == "--mode") {
        line.mode = ParseColorMode(value);
        if (!line.mode)
            return "--mode must be bunt or rotgruen";
    } else if (name == "--size") {
        int width = 0;
        int height = 0;
        if (!ParseDrawingSize(value, width, height))
            return "--size must be WxH, each 0 to " + std::to_string(MaxDrawingSide());
        line.size = std::pair{width, height};
    } else if (name == "--separator") {
        // Counts bytes, so a single character that takes two bytes in UTF-8 is refused as well.
        if (value.size() != 1)
            return "--separator must be a single character";
        line.separator = value[0];
    } else if (name == "--threads") {
        std::uint32_t threads = 0;
        if (!ParseNumber(value, 256, threads))
            return "--threads must be a number from 1 to 256";
        options.fast.threads = static_cast<int>(threads);
    } else if (name == "--simd") {
        const std::optional<SimdPath> path = ParseSimdPath(value);
        if (!path || *path == SimdPath::Auto)
            return "--simd must be avx512, avx2 or portable";
        options.fast.path = *path;
    } else if (name == "--format") {
        if (value != "png" && value != "bmp")
            return "--format must be png or bmp";
        line.format = value == "png" ? ImageFileType::Png : ImageFileType::Bmp;
    } else if (name == "--dpi") {
        if (!ParseNumber(value, kMaxDpi, options.dpi))
            return "--dpi must be a number from 1 to " + std::to_string(kMaxDpi);
    } else if (name == "--out" && value.empty()) {
        // Stands before the general test for empty values so that --out gets the message about
        // extensions.
        return "--out needs a file name ending in .bmp or .png, or --format, not ''";
    } else if (value.empty()) {
        // Refusing empty names here keeps the empty string free to mean "not given" in the later
        // steps.
        return std::string(name) + " needs a file name";
    } else if (name == "--values") {
        options.valuesFile = value;
    } else if (name == "--out") {
        options.outFile = value;
    } else if (name == "--save-params") {
        options.saveParamsFile = value;
    } else if (name == "--params") {
        line.paramsFile = value;
    } else {
        line.fromFile = value;
    }
    return std::nullopt;
}

// Reads the arguments into `line`; false with `failure` set for a bad one.
// --help and --version end the reading.
bool ReadArguments(const std::vector<std::string>& args, CommandLine& line, ParsedOptions& failure)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Seen only where an option is expected: in "--size --help" the second word is the value
        // of --size.
        if (arg == "-h" || arg == "--help" || arg == "--version") {
            (arg == "--version" ? line.options.version : line.options.help) = true;
            return true;
        }
        // "--" ends the options; kelmaro-render takes no file names after them.
        if (arg == "--" && i + 1 == args.size())
            return true;
        if (arg == "--" || arg.size() < 3 || arg[0] != '-' || arg[1] != '-') {
            // args[i + 1] exists, because a "--" in last place has already returned.
            const std::string& what = arg == "--" ? args[i + 1] : arg;
            failure =
                Fail(arg != "--" && arg.size() > 1 && arg[0] == '-'
                         ? "unknown option '" + arg + "'"
                         : "unexpected argument '" + what + "': the files are named by --values and --out");
            return false;
        }
        // Splits at the first "=" only: "--out=a=b.png" gives the name --out and the value
        // "a=b.png". "--out=" gives an empty value, which is not the same as none.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::optional<std::string> inlineValue =
            equals == std::string::npos ? std::nullopt : std::optional(arg.substr(equals + 1));
        if (name == "--reference" || name == "--quiet") {
            if (inlineValue) {
                failure = Fail(name + " takes no value");
                return false;
            }
            (name == "--reference" ? line.options.reference : line.options.quiet) = true;
            continue;
        }
        if (name == "--fields") {
            if (inlineValue || args.size() - i - 1 < 6) {
                failure = Fail("--fields needs six texts after it");
                return false;
            }
            line.fields.emplace();
            // The texts are copied unread, so "-2" or even "--help" among them is a text and not
            // an option.
            for (std::size_t f = 0; f < 6; ++f)
                (*line.fields)[f] = args[i + 1 + f];
            // Leaves i on the sixth text and the loop steps past it: with --fields at 0 the texts
            // are 1 to 6 and reading resumes at 7.
            i += 6;
            continue;
        }
        if (!TakesValue(name)) {
            failure = Fail("unknown option '" + name + "'");
            return false;
        }
        if (!inlineValue && i + 1 == args.size()) {
            failure = Fail(name + " needs a value");
            return false;
        }
        const std::string value = inlineValue ? *inlineValue : args[++i];
        if (const std::optional<std::string> error = ApplyValue(line, name, value)) {
            failure = Fail(*error);
            return false;
        }
    }
    return true;
}

// The parameters of --params or --from; none when neither is given.
std::optional<ParameterValues> ReadParameterSource(const CommandLine& line, ParsedOptions& failure)
{
    if (!line.paramsFile.empty()) {
        const std::vector<std::uint8_t> bytes = FileBytes::Read(line.paramsFile, kMaxParameterFileBytes);
        try {
            return ParseParameterFile({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        } catch (const ParameterFileError& e) {
            // A bad line counts as a usage error (status 2), while an unreadable file leaves as an
            // exception for ParseRenderArguments.
            failure = Fail("'" + line.paramsFile + "' line " + std::to_string(e.Line()) + ": " + e.Message());
            return std::nullopt;
        }
    }
    if (line.fromFile.empty())
        return std::nullopt;
    const FileBytes picture(line.fromFile, kMaxPictureBytes);
    // No value means not a PNG file; a PNG file without fitting texts fails below, with the
    // missing key named.
    const std::optional<std::vector<PngText>> texts = ReadPngTexts(picture.Bytes());
    if (!texts) {
        failure = Fail("'" + line.fromFile + "' is not a PNG file", 1);
        return std::nullopt;
    }
    std::string missing;
    std::optional<ParameterValues> values = ParametersFromTexts(*texts, missing);
    if (!values)
        failure = Fail("'" + line.fromFile + "' holds no drawing parameters of kelmaro-render (no valid '" +
                           missing + "'); only pictures it wrote with --out FILE.png have them",
                       1);
    return values;
}

// The drawing's parameters: the command line's over those of the file over the defaults.
DrawingParameters Merge(const CommandLine& line, const ParameterValues& file)
{
    DrawingParameters p;
    // Settled first, because the example's bounds below are written with it.
    p.separator = line.separator.value_or(file.separator.value_or(','));
    p.mode = line.mode.value_or(file.mode.value_or(ColorMode::Bunt));
    std::tie(p.width, p.height) = line.size.value_or(file.size.value_or(std::pair{p.width, p.height}));
    const Example& example = line.example ? *line.example : Examples()[0];
    for (std::size_t f = 0; f < 6; ++f) {
        // Only texts 0 to 3, the bounds, carry a decimal separator; the two depths are taken as
        // they are. Texts from --fields or a file are not converted either.
        const std::string fromExample =
            f < 4 ? WithSeparator(example.texts[f], p.separator) : std::string(example.texts[f]);
        if (line.fields)
            p.texts[f] = (*line.fields)[f];
        else if (line.example)
            p.texts[f] = fromExample;
        else
            p.texts[f] = file.texts[f].value_or(fromExample);
    }
    return p;
}

// The outputs' checks, once the size is known.
std::optional<std::string> CheckOutputs(const CommandLine& line, RenderOptions& options)
{
    const auto toStandardOutput = [](const std::string& name) { return name == kStandardOutputName ? 1 : 0; };
    if (toStandardOutput(options.valuesFile) + toStandardOutput(options.outFile) +
            toStandardOutput(options.saveParamsFile) >
        1)
        return "only one output can go to standard output ('-')";
    if (!options.outFile.empty()) {
        // --format beats the name: "--out a.bmp --format png" writes PNG data into a.bmp.
        const std::optional<ImageFileType> type = line.format ? line.format
                                                  : options.outFile == kStandardOutputName
                                                      ? ImageFileType::Png
                                                      : ImageFileTypeOf(options.outFile);
        if (!type)
            return "--out needs a file name ending in .bmp or .png, or --format, not '" + options.outFile +
                   "'";
        options.outType = *type;
    }
    const int width = options.drawing.width;
    const int height = options.drawing.height;
    // At 3 bytes a pixel, 40000x30000 takes about 3.6 GB and fits a BMP file; 40000x40000 takes
    // about 4.8 GB and does not.
    if (!options.outFile.empty() && !RgbFileSizeAcceptable(options.outType, width, height))
        return "a BMP file of " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels is larger than its header can state (4 GiB); write a .png file";
    return std::nullopt;
}

} // namespace

const char* const kRenderUsage =
    "usage: kelmaro-render [--example NAME | --fields REALFROM REALTO IMAGFROM IMAGTO DEPTH COLORDEPTH]\n"
    "                      [--params FILE | --from PICTURE.png] [--mode bunt|rotgruen] [--size WxH]\n"
    "                      [--separator C] [--values FILE] [--out FILE.bmp|FILE.png] [--format png|bmp]\n"
    "                      [--dpi N] [--save-params FILE] [--threads N] [--simd avx512|avx2|portable]\n"
    "                      [--reference] [--quiet] [-h | --help] [--version]\n";

// Expects the arguments without the program name. On success the error is empty and the status 0.
ParsedOptions ParseRenderArguments(const std::vector<std::string>& args)
{
    CommandLine line;
    ParsedOptions failure;
    if (!ReadArguments(args, line, failure))
        return failure;
    RenderOptions options = line.options;
    // Returns before any file is read or merged, so `drawing` holds only defaults here.
    if (options.help || options.version)
        return ParsedOptions{options, {}, 0};
    if (line.example && line.fields)
        return Fail("--example and --fields exclude each other");
    // Without this check ReadParameterSource would silently prefer --params.
    if (!line.paramsFile.empty() && !line.fromFile.empty())
        return Fail("--params and --from exclude each other");
    std::optional<ParameterValues> file;
    try {
        file = ReadParameterSource(line, failure);
    } catch (const EFileReadError& e) {
        return Fail("cannot read '" + (line.paramsFile.empty() ? line.fromFile : line.paramsFile) +
                        "': " + FileErrorReason(e),
                    1);
    }
    // An empty result of ReadParameterSource can mean "no source given" or "failed"; only the
    // error text tells them apart.
    if (!failure.error.empty())
        return failure;
    options.drawing = Merge(line, file.value_or(ParameterValues{}));
    if (const std::optional<std::string> error = CheckOutputs(line, options))
        return Fail(*error);
    return ParsedOptions{options, {}, 0};
}
