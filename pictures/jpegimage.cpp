#include "pictures/jpegimage.h"

#include "codecs/image_limits.h"
#include "codecs/zeroed_allocator.h"
#include "engine/exceptions.h"
#include "pictures/zeroedimage.h"

#include <QPainter>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

// The decoder is C: it reports errors through a callback that must not
// return. Ours jumps back with longjmp to the function that started the
// decoder; that function cleans up and returns the message code, and only
// its C++ caller throws. No C++ exception ever passes through decoder frames,
// and the functions that call setjmp hold no objects with destructors.

namespace {

// Progressive files with more scans than this are refused: real files have
// about ten, and crafted ones with thousands take minutes to decode.
constexpr int kMaxScans = 1000;
// Each scan visits every block of the components it holds, with or without
// data for them (a few bytes can skip millions of blocks), at some 40 ns a
// visit. Real progressive files visit each block at most 6 times (the usual
// scan script), so visits beyond 16 per block of the picture, or beyond 2^22
// (a sixth of a second) for small pictures, end the decoding: a crafted file
// of a thousand scans over a large picture would otherwise take minutes.
constexpr std::int64_t kMaxVisitsPerBlock = 16;
constexpr std::int64_t kMinBlockVisits = std::int64_t{1} << 22;
// Memory the decoder may take for one picture's coefficient buffers (only
// progressive and multi-scan files need them), bytes. 256 MiB holds a
// progressive photo of 40 million pixels in full colour; a header that claims
// far more, with next to no data behind it, is refused at once instead of
// filling gigabytes of coefficients and converting them all.
constexpr long kMaxDecoderMemory = 256L << 20;

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

void OnOutput(j_common_ptr) {}

// The decoder calls this before each step of its input (at most an MCU row):
// the scans it has started are counted with the blocks they visit.
struct ScanMonitor {
    jpeg_progress_mgr base;
    int scan;            // the scan last counted
    std::int64_t visits; // blocks visited by the scans so far
    std::int64_t limit;  // 0 until the picture's blocks are known
};

void OnProgress(j_common_ptr cinfo)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* monitor = reinterpret_cast<ScanMonitor*>(cinfo->progress);
    if (decompress->input_scan_number > kMaxScans)
        ERREXIT4(cinfo, JERR_BAD_PROGRESSION, 0, 0, 0, 0);
    if (monitor->limit == 0 || decompress->input_scan_number == monitor->scan)
        return;
    monitor->scan = decompress->input_scan_number;
    for (int i = 0; i < decompress->comps_in_scan; ++i) {
        const jpeg_component_info* component = decompress->cur_comp_info[i];
        monitor->visits += std::int64_t{component->width_in_blocks} * component->height_in_blocks;
    }
    if (monitor->visits > monitor->limit)
        ERREXIT4(cinfo, JERR_BAD_PROGRESSION, 0, 0, 0, 0);
}

// Bounds the scans' work by the picture's blocks (known once the header is read).
void LimitScanVisits(jpeg_decompress_struct& cinfo, ScanMonitor& monitor)
{
    std::int64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks += std::int64_t{cinfo.comp_info[i].width_in_blocks} * cinfo.comp_info[i].height_in_blocks;
    monitor.limit = std::max(kMinBlockVisits, kMaxVisitsPerBlock * blocks);
}

void InstallHandlers(jpeg_decompress_struct& cinfo, ErrorManager& errors, ScanMonitor& monitor)
{
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    errors.base.output_message = OnOutput;
    monitor.base.progress_monitor = OnProgress;
}

struct HeaderInfo {
    int width;
    int height;
    bool grayscale;
};

// 0 on success, else the decoder's message code.
int ReadHeader(const std::uint8_t* data, std::size_t size, HeaderInfo* info)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    ScanMonitor monitor{};
    InstallHandlers(cinfo, errors, monitor);
    if (setjmp(errors.jump)) {
        const int code = errors.base.msg_code;
        jpeg_destroy_decompress(&cinfo);
        return code;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &monitor.base;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (!ImageSizeAcceptable(cinfo.image_width, cinfo.image_height))
        ERREXIT1(&cinfo, JERR_IMAGE_TOO_BIG, static_cast<unsigned>(kMaxImageSide));
    info->width = static_cast<int>(cinfo.image_width);
    info->height = static_cast<int>(cinfo.image_height);
    info->grayscale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

// Decodes into `bits` (height rows of `stride` bytes, RGB888 or 8-bit grey as
// the header said); rows not reached keep what they held. 0 on success, else the
// decoder's message code.
int DecodeRows(const std::uint8_t* data, std::size_t size, std::uint8_t* bits, std::size_t stride, int width,
               int height, bool grayscale)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    ScanMonitor monitor{};
    InstallHandlers(cinfo, errors, monitor);
    if (setjmp(errors.jump)) {
        const int code = errors.base.msg_code;
        jpeg_destroy_decompress(&cinfo);
        return code;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &monitor.base;
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    LimitScanVisits(cinfo, monitor);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // Files from one well-known producer store CMYK inverted and say so in an Adobe marker.
    const bool inverted = cinfo.saw_Adobe_marker;
    cinfo.out_color_space = grayscale ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int components = grayscale ? 1 : cmyk ? 4 : 3;
    if (static_cast<int>(cinfo.output_width) != width || static_cast<int>(cinfo.output_height) != height ||
        cinfo.output_components != components)
        ERREXIT(&cinfo, JERR_NOTIMPL);

    // From here on every row is written (the decoder fills what data lacks).
    AdviseWholeWrite(bits, stride * static_cast<std::size_t>(height));

    JSAMPARRAY cmykRow = nullptr;
    if (cmyk)
        cmykRow = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                             static_cast<JDIMENSION>(width) * 4, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        std::uint8_t* target = bits + std::size_t(cinfo.output_scanline) * stride;
        if (!cmyk) {
            JSAMPROW row = target;
            jpeg_read_scanlines(&cinfo, &row, 1);
        } else {
            jpeg_read_scanlines(&cinfo, cmykRow, 1);
            const std::uint8_t* source = cmykRow[0];
            for (int x = 0; x < width; ++x) {
                int c = source[4 * x], m = source[4 * x + 1], y = source[4 * x + 2], k = source[4 * x + 3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    y = 255 - y;
                    k = 255 - k;
                }
                target[3 * x] = static_cast<std::uint8_t>(c * k / 255);
                target[3 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
                target[3 * x + 2] = static_cast<std::uint8_t>(y * k / 255);
            }
        }
    }
    // All rows are there: whatever follows the image data is not read, so
    // that junk after the picture costs no error.
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

} // namespace

void TJPEGImage::LoadFromBytes(std::span<const std::uint8_t> data)
{
    LoadFromFileBytes(std::vector<std::uint8_t>(data.begin(), data.end()));
}

void TJPEGImage::LoadFromFileBytes(std::vector<std::uint8_t> data)
{
    HeaderInfo info{0, 0, false};
    if (!data.empty()) {
        if (const int code = ReadHeader(data.data(), data.size(), &info))
            throw EJPEG(code);
    }
    m_data = std::move(data);
    m_width = info.width;
    m_height = info.height;
    m_grayscale = info.grayscale;
    m_decodeTried = false;
    m_bitmap = QImage();
}

void TJPEGImage::Decode()
{
    if (m_decodeTried || m_data.empty())
        return;
    m_decodeTried = true;
    // Black from the start, without a pass over a picture of up to 768 MiB.
    QImage bitmap =
        MakeZeroedImage(m_width, m_height, m_grayscale ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    if (bitmap.isNull())
        throw EJPEG(JERR_OUT_OF_MEMORY);
    if (m_grayscale) {
        QList<QRgb> greys(256);
        for (int i = 0; i < 256; ++i)
            greys[i] = qRgb(i, i, i);
        bitmap.setColorTable(greys);
    }
    const int code =
        DecodeRows(m_data.data(), m_data.size(), bitmap.bits(),
                   static_cast<std::size_t>(bitmap.bytesPerLine()), m_width, m_height, m_grayscale);
    m_bitmap = std::move(bitmap);
    if (code != 0)
        throw EJPEG(code);
}

void TJPEGImage::Draw(QPainter& painter, const QRect& dest)
{
    if (Empty())
        return;
    if (m_decodeTried) {
        painter.drawImage(QRectF(dest), m_bitmap);
        return;
    }
    try {
        Decode();
    } catch (const EJPEG&) {
        painter.drawImage(QRectF(dest), m_bitmap);
        throw;
    }
    painter.drawImage(QRectF(dest), m_bitmap);
}
