/*
 * Writes a picture row by row as BMP or PNG through one SaveStream. The constructors check the
 * size and open the stream, and Start then creates the writer for the chosen format. WriteRow
 * feeds that writer, and Finish commits the stream once the row count matches. An empty picture
 * gets no writer at all, so its rows are ignored and an empty file is committed.
 */
#include "codecs/rgbfilewriter.h"

#include "codecs/bmprowwriter.h"
#include "codecs/image_limits.h"
#include "codecs/pngwriter.h"
#include "codecs/savestream.h"
#include "engine/exceptions.h"

#include <algorithm>

bool RgbFileSizeAcceptable(ImageFileType type, int width, int height)
{
    if (width < 0 || height < 0 || width > kMaxWrittenImageSide || height > kMaxWrittenImageSide)
        return false;
    // An empty BMP is accepted before its file size is computed.
    return type != ImageFileType::Bmp || width == 0 || height == 0 ||
           Bmp24FileSize(width, height) <= kMaxBmpFileSize;
}

std::uint32_t PixelsPerMetre(std::uint32_t dotsPerInch)
{
    // An inch is 0.0254 m.
    return static_cast<std::uint32_t>((std::uint64_t{dotsPerInch} * 10000 + 127) / 254);
}

RgbFileWriter::RgbFileWriter(const std::string& path, ImageFileType type, int width, int height,
                             const RgbFileOptions& options)
    : m_height(height), m_empty(width == 0 || height == 0)
{
    // Checked before the stream exists, so a refused size creates no temporary file.
    if (!RgbFileSizeAcceptable(type, width, height))
        throw EInvalidGraphic("Bitmap ist ungültig");
    m_file = std::make_unique<SaveStream>(path);
    Start(type, width, options);
}

RgbFileWriter::RgbFileWriter(SaveStream::StandardOutput, ImageFileType type, int width, int height,
                             const RgbFileOptions& options)
    : m_height(height), m_empty(width == 0 || height == 0)
{
    if (!RgbFileSizeAcceptable(type, width, height))
        throw EInvalidGraphic("Bitmap ist ungültig");
    m_file = std::make_unique<SaveStream>(SaveStream::StandardOutput{});
    Start(type, width, options);
}

void RgbFileWriter::Start(ImageFileType type, int width, const RgbFileOptions& options)
{
    if (m_empty)
        return;
    if (type == ImageFileType::Bmp) {
        m_bmp = std::make_unique<BmpRowWriter>(*m_file, width, m_height, options.pixelsPerMetre);
        m_transform = options.transform;
        // A BMP's pixels are transformed in WriteRow on the calling thread, and the caller's row
        // is read-only, hence this buffer.
        if (m_transform)
            m_row.resize(static_cast<std::size_t>(width));
        return;
    }
    SaveStream* file = m_file.get();
    PngWriteOptions png{options.filter, options.texts, options.pixelsPerMetre, options.threads,
                        options.transform};
    m_png = std::make_unique<PngWriter>([file](std::span<const std::uint8_t> bytes) { file->Write(bytes); },
                                        width, m_height, png);
}

RgbFileWriter::~RgbFileWriter() = default;

void RgbFileWriter::WriteRow(std::span<const std::uint32_t> row)
{
    if (m_empty)
        return;
    // The length must match because std::transform writes as many values as it reads, and m_row
    // holds just `width`.
    if (m_bmp && m_transform && row.size() == m_row.size()) {
        std::transform(row.begin(), row.end(), m_row.begin(), m_transform);
        m_bmp->WriteRow(m_row);
    } else if (m_bmp)
        m_bmp->WriteRow(row);
    else
        m_png->WriteRow(row);
    ++m_rows;
}

void RgbFileWriter::Finish()
{
    if (!m_empty && m_rows != m_height)
        throw EWriteError();
    // The PNG's closing bytes go through m_file, so they must be written before Commit.
    if (m_png)
        m_png->Finish();
    m_file->Commit();
}
