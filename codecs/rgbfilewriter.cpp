/*
 * Passes rows from the top to a BMP or PNG encoder, both of which write into one SaveStream.
 * WriteRow counts the rows taken, and Finish commits only when that count equals the height. An
 * empty picture gets no encoder, so its file is committed without a byte.
 */
#include "codecs/rgbfilewriter.h"

#include "codecs/bmprowwriter.h"
#include "codecs/image_limits.h"
#include "codecs/pngwriter.h"
#include "codecs/savestream.h"
#include "engine/exceptions.h"

bool RgbFileSizeAcceptable(ImageFileType type, int width, int height)
{
    if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide)
        return false;
    return type != ImageFileType::Bmp || width == 0 || height == 0 ||
           Bmp24FileSize(width, height) <= kMaxBmpFileSize;
}

RgbFileWriter::RgbFileWriter(const std::string& path, ImageFileType type, int width, int height,
                             PngFilter filter)
    : m_height(height), m_empty(width == 0 || height == 0)
{
    if (!RgbFileSizeAcceptable(type, width, height))
        throw EInvalidGraphic("Bitmap ist ungültig");
    m_file = std::make_unique<SaveStream>(path);
    if (m_empty)
        return;
    if (type == ImageFileType::Bmp) {
        m_bmp = std::make_unique<BmpRowWriter>(*m_file, width, height);
    } else {
        SaveStream* file = m_file.get();
        m_png = std::make_unique<PngWriter>(
            [file](std::span<const std::uint8_t> bytes) { file->Write(bytes); }, width, height, filter);
    }
}

RgbFileWriter::~RgbFileWriter() = default;

void RgbFileWriter::WriteRow(std::span<const std::uint32_t> row)
{
    if (m_empty)
        return;
    if (m_bmp)
        m_bmp->WriteRow(row);
    else
        m_png->WriteRow(row);
    // Counted only once the encoder has taken the row, so a row that threw is missing in Finish.
    ++m_rows;
}

void RgbFileWriter::Finish()
{
    if (!m_empty && m_rows != m_height)
        throw EWriteError();
    // Must come before Commit, as the end of the PNG still goes through m_file.
    if (m_png)
        m_png->Finish();
    m_file->Commit();
}
