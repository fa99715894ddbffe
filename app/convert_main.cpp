// kelmaro-convert IN OUT: loads any picture the program shows (chosen by its
// extension, as "Bild laden" does), or a PNG file, and writes it, drawn at its
// natural size over white (a GIF as its first frame, an icon as the entry
// shown at 32 x 32), as a 24-bit BMP file or an 8-bit RGB PNG file, chosen by
// --format or the extension of OUT; OUT "-" is standard output. A PNG file
// written from a PNG file keeps kelmaro-render's parameters (its "kelmaro:"
// text chunks). File names are used as the bytes given, never converted.
// Exit 0 on success, 1 when loading, drawing or writing fails (the message
// on stderr), 2 for a wrong command line.

#include "codecs/file_errors.h"
#include "codecs/filebytes.h"
#include "codecs/image_limits.h"
#include "codecs/imagefiletype.h"
#include "codecs/pngdecoder.h"
#include "codecs/rgbfilewriter.h"
#include "codecs/temporaryfiles.h"
#include "engine/exceptions.h"
#include "pictures/picture.h"
#include "pictures/picture_formats.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: kelmaro-convert [--format png|bmp] [--] IN OUT.bmp|OUT.png|-\n";

constexpr const char* kHelp =
    "Loads a picture (bmp, ico, wmf, emf, jpg, jpeg, gif, png) and writes it as a 24-bit\n"
    "BMP or an 8-bit RGB PNG file, as --format or the extension of OUT says (in any\n"
    "case). OUT \"-\" is standard output, in PNG unless --format says bmp (a BMP file\n"
    "there is written top-down). A PNG file made from a PNG file keeps the drawing\n"
    "parameters kelmaro-render writes into its pictures.\n"
    "\n"
    "  --format png|bmp  the format of OUT whatever its name (also --format=png).\n"
    "  -h, --help        show this text.\n"
    "  --version         show the program's name and version.\n"
    "  --                ends the options: IN and OUT may then start with \"-\".\n"
    "\n"
    "Exit status: 0 when the file is written; 1 when IN cannot be read or decoded\n"
    "or OUT cannot be written (the message names the file and the reason); 2 for\n"
    "a wrong command line.\n";

constexpr const char* kTool = "kelmaro-convert";

// Every reader keeps the whole file in memory; no picture within the
// readers' bounds (1 GiB of pixels) comes near this size.
constexpr std::uint64_t kMaxInputBytes = std::uint64_t{2} << 30;

// The picture is drawn in bands of rows of at most this many bytes (as
// 32-bit pixels) and each band written at once: a large picture is never held
// a second time in full.
constexpr qsizetype kBandBytes = qsizetype{32} << 20;

constexpr std::string_view kParameterPrefix = "kelmaro:";

struct Arguments {
    std::string input;
    std::string output;
    ImageFileType type = ImageFileType::Png;
};

class UsageError {
public:
    explicit UsageError(std::string message) : message(std::move(message)) {}
    std::string message;
};

// Reads the arguments after the program name; nullopt after --help or
// --version (printed). Throws UsageError.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args)
{
    std::optional<ImageFileType> format;
    std::vector<std::string> files;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            options = false;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return std::nullopt;
        } else if (arg == "--version") {
            std::printf("%s %s\n", kTool, KELMARO_VERSION);
            return std::nullopt;
        } else if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
            if (arg == "--format" && i + 1 == args.size())
                throw UsageError("--format needs a value");
            const std::string value = arg == "--format" ? args[++i] : arg.substr(9);
            if (value != "png" && value != "bmp")
                throw UsageError("--format must be png or bmp");
            format = value == "png" ? ImageFileType::Png : ImageFileType::Bmp;
        } else {
            throw UsageError("unknown option '" + arg + "'");
        }
    }
    if (files.size() != 2)
        throw UsageError(files.size() < 2 ? "IN and OUT are needed" : "only IN and OUT may be given");
    if (files[0] == "-")
        throw UsageError("IN must be a file; standard input is not read");
    const std::optional<ImageFileType> type = format            ? format
                                              : files[1] == "-" ? ImageFileType::Png
                                                                : ImageFileTypeOf(files[1]);
    if (!type)
        throw UsageError("OUT must be a file name ending in .bmp or .png, or --format, not '" + files[1] +
                         "'");
    return Arguments{files[0], files[1], *type};
}

std::unique_ptr<RgbFileWriter> OpenOutput(const Arguments& arguments, int width, int height,
                                          const RgbFileOptions& options)
{
    if (arguments.output == "-")
        return std::make_unique<RgbFileWriter>(SaveStream::StandardOutput{}, arguments.type, width, height,
                                               options);
    return std::make_unique<RgbFileWriter>(arguments.output, arguments.type, width, height, options);
}

// The failures of OUT, told apart from those of IN and of the decoders.
class OutputError {
public:
    explicit OutputError(const Exception& e) : reason(FileErrorReason(e)) {}
    std::string reason;
};

template <class Step> void OnOutput(Step step)
{
    try {
        step();
    } catch (const Exception& e) {
        throw OutputError(e);
    }
}

RgbFileOptions OutputOptions()
{
    RgbFileOptions options;
    options.threads = 0; // every core
    return options;
}

// A PNG file by the project's PNG reader, over white; its parameters kept in a PNG file.
void ConvertPng(const Arguments& arguments, std::span<const std::uint8_t> bytes)
{
    const auto bigEndian = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
               std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    static constexpr std::uint8_t kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                              0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    const bool header = bytes.size() >= 24 && std::equal(std::begin(kStart), std::end(kStart), bytes.begin());
    const PngSize size{header ? static_cast<int>(std::min<std::uint32_t>(bigEndian(16), 1u << 30)) : 0,
                       header ? static_cast<int>(std::min<std::uint32_t>(bigEndian(20), 1u << 30)) : 0};
    const std::size_t stride = static_cast<std::size_t>(size.width) * 4;
    std::vector<std::uint8_t> pixels;
    if (ImageSizeAcceptable(size.width, size.height))
        pixels.resize(stride * static_cast<std::size_t>(size.height));
    if (pixels.empty() || !DecodePng(bytes, size, pixels.data(), stride))
        throw EInvalidGraphic("'" + arguments.input + "' is not a PNG file kelmaro-convert can read");

    RgbFileOptions options = OutputOptions();
    if (arguments.type == ImageFileType::Png) {
        for (const PngText& text : ReadPngTexts(bytes).value_or(std::vector<PngText>{}))
            if (std::string_view(text.keyword).substr(0, kParameterPrefix.size()) == kParameterPrefix)
                options.texts.push_back(text);
    }
    std::unique_ptr<RgbFileWriter> file;
    OnOutput([&] { file = OpenOutput(arguments, size.width, size.height, options); });
    std::vector<std::uint32_t> row(static_cast<std::size_t>(size.width));
    for (int y = 0; y < size.height; ++y) {
        const auto* argb =
            reinterpret_cast<const std::uint32_t*>(pixels.data() + static_cast<std::size_t>(y) * stride);
        std::transform(argb, argb + size.width, row.begin(), [](std::uint32_t c) {
            const unsigned alpha = c >> 24;
            std::uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const unsigned channel = (c >> shift) & 0xFF;
                out |= ((channel * alpha + 255 * (255 - alpha) + 127) / 255) << shift;
            }
            return out;
        });
        OnOutput([&] { file->WriteRow(row); });
    }
    OnOutput([&] { file->Finish(); });
}

// Any picture the program shows, drawn at its natural size over white; a
// picture without pixels (an empty JPEG file) gives an empty file.
void ConvertPicture(const Arguments& arguments, std::vector<std::uint8_t> bytes, const FileFormat& format)
{
    std::unique_ptr<TGraphic> graphic = format.create();
    graphic->LoadFromFileBytes(std::move(bytes));
    const int width = std::max(graphic->Width(), 0);
    const int height = std::max(graphic->Height(), 0);

    std::unique_ptr<RgbFileWriter> file;
    OnOutput([&] { file = OpenOutput(arguments, width, height, OutputOptions()); });
    if (width > 0 && height > 0) {
        const int bandRows =
            static_cast<int>(std::clamp<qsizetype>(kBandBytes / (4 * qsizetype{width}), 1, height));
        QImage band(width, bandRows, QImage::Format_RGB32);
        if (band.isNull())
            throw EInvalidGraphic("Bitmap ist ungültig");
        for (int top = 0; top < height; top += bandRows) {
            band.fill(Qt::white);
            QPainter painter(&band);
            painter.translate(0, -top);
            graphic->Draw(painter, QRect(0, 0, width, height));
            painter.end();
            // Rows of 0xFFRRGGBB; the writer ignores the top byte.
            for (int y = top; y < std::min(top + bandRows, height); ++y)
                OnOutput([&] {
                    file->WriteRow({reinterpret_cast<const std::uint32_t*>(band.constScanLine(y - top)),
                                    static_cast<std::size_t>(width)});
                });
        }
    }
    OnOutput([&] { file->Finish(); });
}

// Picks the reader by IN's extension (before reading, as "Bild laden" does) and converts.
void Convert(const Arguments& arguments)
{
    RegisterPictureFormats();
    const QString extension = ExtractExtension(QString::fromLocal8Bit(arguments.input.c_str()));
    const QString key = extension.toLower();
    const FileFormat* format = nullptr;
    for (const FileFormat& f : FileFormats())
        if (f.extension == key)
            format = &f;
    if (!format && key != "png")
        throw EInvalidGraphic("Unbekannte Bilddateierweiterung (." + extension.toStdString() + ")");
    std::vector<std::uint8_t> bytes = FileBytes::Read(arguments.input, kMaxInputBytes);
    if (!format)
        ConvertPng(arguments, bytes);
    else
        ConvertPicture(arguments, std::move(bytes), *format);
}

// Qt's platform setup looks at the desktop session (runtime folder, portals,
// themes) and warns about what it misses, e.g. "XDG_RUNTIME_DIR not set" when
// started outside a session. Drawing offscreen uses none of it, so the
// messages of a setup that succeeds are dropped; when it fails, they are
// shown before Qt's own report of the failure. Messages while converting are
// shown as always.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

std::mutex g_setupMutex;
std::vector<HeldMessage> g_setupMessages;
QtMessageHandler g_defaultHandler = nullptr;

void HoldSetupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const std::lock_guard lock(g_setupMutex);
    if (type != QtCriticalMsg && type != QtFatalMsg) {
        g_setupMessages.push_back(
            {type, context.file, context.line, context.function, context.category, message});
        return;
    }
    for (const HeldMessage& held : g_setupMessages) {
        const QMessageLogContext heldContext(held.file.constData(), held.line, held.function.constData(),
                                             held.category.constData());
        g_defaultHandler(held.type, heldContext, held.text);
    }
    g_setupMessages.clear();
    g_defaultHandler(type, context, message);
}

std::string Described(const std::string& name)
{
    return name == "-" ? "standard output" : "'" + name + "'";
}

} // namespace

int main(int argc, char** argv)
{
    // Before Qt starts any thread: they all inherit the blocked signals.
    TemporaryFiles::RemoveOnSignals();
    // The arguments as the bytes given; Qt sees none of them, so it takes no
    // file name for an option of its own.
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<Arguments> arguments;
    try {
        arguments = ParseArguments(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "%s: %s\n%s", kTool, e.message.c_str(), kUsage);
        return 2;
    }
    if (!arguments)
        return 0;

    // Fonts and painting need a Qt platform, but no screen: without a choice
    // of the caller the tool draws offscreen, also where no display exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_defaultHandler = qInstallMessageHandler(HoldSetupMessage);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    qInstallMessageHandler(g_defaultHandler);
    {
        const std::lock_guard lock(g_setupMutex);
        g_setupMessages.clear();
    }
    try {
        Convert(*arguments);
        return 0;
    } catch (const OutputError& e) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kTool, Described(arguments->output).c_str(),
                     e.reason.c_str());
    } catch (const EFileReadError& e) {
        std::fprintf(stderr, "%s: cannot read '%s': %s\n", kTool, arguments->input.c_str(),
                     FileErrorReason(e).c_str());
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
