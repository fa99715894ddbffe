#include "codecs/pngbands.h"

#include "engine/exceptions.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Stream bytes of a band: at least this many, so that a band's compression
// outweighs handing it over and priming it, at most the larger, so that
// memory stays small; in between, enough bands for every worker several times.
constexpr std::size_t kMinBandBytes = std::size_t{256} << 10;
constexpr std::size_t kMaxBandBytes = std::size_t{1} << 20;
constexpr std::size_t kBandsPerWorker = 4;
// The workers' nice value: a share of about a tenth of a processor where the
// drawing's threads want it too.
constexpr int kWorkerNice = 10;
// Pixels of the bands handed over and not yet written, at most (unless two
// bands for every worker are more).
constexpr std::size_t kPendingBytes = std::size_t{64} << 20;
// deflate's window: the bytes before a band that it may refer to.
constexpr std::size_t kWindowBytes = 32768;
// zlib level 3: on drawings about three times as fast as level 6 (zlib's
// and libpng's default) for files 5 to 17 % larger; bench/png_poster.sh
// measures what writing the file costs.
constexpr int kLevel = 3;

void PutBigEndian32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// The zlib stream's two-byte header: deflate with a 32 KiB window, the level
// class of kLevel, and the check bits that make it a multiple of 31.
void PutZlibHeader(std::uint8_t* out)
{
    const unsigned cmf = 0x78;
    const unsigned levelClass = kLevel < 2 ? 0 : kLevel < 6 ? 1 : kLevel == 6 ? 2 : 3;
    unsigned flg = levelClass << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    out[0] = static_cast<std::uint8_t>(cmf);
    out[1] = static_cast<std::uint8_t>(flg);
}

int PaethPredictor(int left, int above, int aboveLeft)
{
    const int p = left + above - aboveLeft;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - above);
    const int pc = std::abs(p - aboveLeft);
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? above : aboveLeft;
}

// The filtered byte of raw byte i (3 bytes a pixel) under filter `type`.
std::uint8_t Filtered(int type, const std::uint8_t* raw, const std::uint8_t* above, std::size_t i)
{
    const int left = i >= 3 ? raw[i - 3] : 0;
    const int aboveLeft = i >= 3 ? above[i - 3] : 0;
    int predicted = 0;
    switch (type) {
    case 1:
        predicted = left;
        break;
    case 2:
        predicted = above[i];
        break;
    case 3:
        predicted = (left + above[i]) / 2;
        break;
    case 4:
        predicted = PaethPredictor(left, above[i], aboveLeft);
        break;
    default:
        break;
    }
    return static_cast<std::uint8_t>(raw[i] - predicted);
}

// One row filtered by the usual heuristic: the filter whose bytes, read as
// signed, have the smallest sum of magnitudes. out[0] is the filter type.
void FilterAdaptive(const std::uint8_t* raw, const std::uint8_t* above, std::size_t bytes, std::uint8_t* out)
{
    std::uint64_t sums[5] = {};
    for (std::size_t i = 0; i < bytes; ++i)
        for (int type = 0; type < 5; ++type)
            sums[type] +=
                static_cast<unsigned>(std::abs(static_cast<std::int8_t>(Filtered(type, raw, above, i))));
    const int best = static_cast<int>(std::min_element(sums, sums + 5) - sums);
    out[0] = static_cast<std::uint8_t>(best);
    for (std::size_t i = 0; i < bytes; ++i)
        out[1 + i] = Filtered(best, raw, above, i);
}

} // namespace

int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

// A band of rows, from the calling thread to a worker and back.
struct Band {
    // rowCount rows of `width` pixels as handed over.
    std::vector<std::uint32_t> pixels;
    int rowCount = 0;
    // Copies of the last rows before the band: for filtered rows the one
    // above, for unfiltered ones enough for the 32 KiB before; empty at the top.
    std::vector<std::uint32_t> context;
    bool first = false;
    bool last = false;
    // Results: the band's IDAT chunk, the Adler-32 and length of its stream bytes.
    std::vector<std::uint8_t> chunk;
    uLong adler = 1;
    std::size_t streamBytes = 0;
    bool done = false;
    bool failed = false;
};

// A worker's deflate stream and row bytes, kept from band to band.
class BandDeflater {
public:
    BandDeflater(const PngBandCompressor::Settings& settings) : m_settings(settings) {}
    ~BandDeflater()
    {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    BandDeflater(const BandDeflater&) = delete;
    BandDeflater& operator=(const BandDeflater&) = delete;

    // Fills band.chunk, band.adler and band.streamBytes; false when zlib fails.
    bool Compress(Band& band);

private:
    // The context's and the band's rows as stream rows with filter byte 0,
    // in m_rows; the band's start there.
    std::size_t PackRows(const Band& band);
    bool Deflate(Band& band, std::span<const std::uint8_t> data, std::span<const std::uint8_t> dictionary);

    PngBandCompressor::Settings m_settings;
    z_stream m_stream{};
    bool m_ready = false;
    std::vector<std::uint8_t> m_rows;
    std::vector<std::uint8_t> m_filtered;
};

std::size_t BandDeflater::PackRows(const Band& band)
{
    const std::size_t width = static_cast<std::size_t>(m_settings.width);
    const std::size_t stride = 1 + 3 * width;
    const std::size_t contextRows = band.context.size() / width;
    m_rows.resize((contextRows + static_cast<std::size_t>(band.rowCount)) * stride);
    std::uint8_t* out = m_rows.data();
    const PngPixelTransform transform = m_settings.transform;
    const auto pack = [&](const std::uint32_t* pixels, std::size_t rows) {
        // A drawing is runs of one colour: a pixel like the one before is not transformed again.
        std::uint32_t last = 0;
        std::uint32_t lastRgb = transform ? transform(0) : 0;
        for (std::size_t r = 0; r < rows; ++r) {
            *out++ = 0;
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t pixel = *pixels++;
                if (transform && pixel != last) {
                    last = pixel;
                    lastRgb = transform(pixel);
                }
                const std::uint32_t rgb = transform ? lastRgb : pixel;
                out[0] = static_cast<std::uint8_t>(rgb >> 16);
                out[1] = static_cast<std::uint8_t>(rgb >> 8);
                out[2] = static_cast<std::uint8_t>(rgb);
                out += 3;
            }
        }
    };
    pack(band.context.data(), contextRows);
    pack(band.pixels.data(), static_cast<std::size_t>(band.rowCount));
    return contextRows * stride;
}

bool BandDeflater::Compress(Band& band)
{
    const std::size_t start = PackRows(band);
    const std::span<const std::uint8_t> rows = std::span<const std::uint8_t>(m_rows).subspan(start);
    std::span<const std::uint8_t> data = rows;
    std::span<const std::uint8_t> dictionary;
    if (m_settings.filter == PngFilter::None) {
        dictionary = std::span<const std::uint8_t>(m_rows).first(start);
        if (dictionary.size() > kWindowBytes)
            dictionary = dictionary.last(kWindowBytes);
    } else {
        const std::size_t rowBytes = 3 * static_cast<std::size_t>(m_settings.width);
        const std::vector<std::uint8_t> zeros(start == 0 ? rowBytes : 0, 0);
        const std::uint8_t* above = start == 0 ? zeros.data() : m_rows.data() + start - rowBytes;
        m_filtered.resize(rows.size());
        for (std::size_t at = 0; at < rows.size(); at += rowBytes + 1) {
            FilterAdaptive(rows.data() + at + 1, above, rowBytes, m_filtered.data() + at);
            above = rows.data() + at + 1;
        }
        data = m_filtered;
    }
    band.adler = adler32(1, data.data(), static_cast<uInt>(data.size()));
    band.streamBytes = data.size();
    return Deflate(band, data, dictionary);
}

bool BandDeflater::Deflate(Band& band, std::span<const std::uint8_t> data,
                           std::span<const std::uint8_t> dictionary)
{
    if (!m_ready) {
        const int strategy = m_settings.filter == PngFilter::None ? Z_DEFAULT_STRATEGY : Z_FILTERED;
        if (deflateInit2(&m_stream, kLevel, Z_DEFLATED, -15, 8, strategy) != Z_OK)
            return false;
        m_ready = true;
    } else if (deflateReset(&m_stream) != Z_OK) {
        return false;
    }
    if (!dictionary.empty() &&
        deflateSetDictionary(&m_stream, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK)
        return false;
    // Chunk length and type, the zlib header in the first band, the deflated
    // bytes, the chunk's CRC. Room for a good compression first, grown as
    // needed: a drawing's bytes shrink to a tenth or less, and memory stays
    // what the chunks take.
    const std::size_t head = 8 + (band.first ? 2 : 0);
    band.chunk.resize(head + data.size() / 8 + 4096);
    if (band.first)
        PutZlibHeader(band.chunk.data() + 8);
    m_stream.next_in = const_cast<Bytef*>(data.data());
    m_stream.avail_in = static_cast<uInt>(data.size());
    std::size_t used = head;
    const int flush = band.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        m_stream.next_out = band.chunk.data() + used;
        m_stream.avail_out = static_cast<uInt>(band.chunk.size() - 4 - used);
        const int result = deflate(&m_stream, flush);
        used = band.chunk.size() - 4 - m_stream.avail_out;
        if (result == Z_STREAM_END || (result == Z_OK && flush == Z_SYNC_FLUSH && m_stream.avail_out > 0))
            break;
        if (result != Z_OK && result != Z_BUF_ERROR)
            return false;
        band.chunk.resize(band.chunk.size() * 2);
    }
    band.chunk.resize(used + 4);
    PutBigEndian32(band.chunk.data(), static_cast<std::uint32_t>(used - 8));
    std::memcpy(band.chunk.data() + 4, "IDAT", 4);
    PutBigEndian32(band.chunk.data() + used,
                   static_cast<std::uint32_t>(crc32(0, band.chunk.data() + 4, static_cast<uInt>(used - 4))));
    return true;
}

} // namespace

struct PngBandCompressor::State {
    void StartWorkers(int count);
    void Work();
    // A band for the next rows, primed from `previous`; may wait for and write the oldest.
    std::unique_ptr<Band> TakeBand(const Band* previous);
    void Submit();
    // Writes the finished bands at the front; with `wait`, first waits for the front one.
    void WriteFinished(bool wait);
    void WriteBand(Band& band);

    PngWriter::Output output;
    Settings settings;
    std::size_t rowBytes = 0;
    int rowsPerBand = 1;
    std::size_t contextRows = 1; // rows a band carries from the one before
    int rowsDone = 0;
    int threads = 1;
    std::size_t maxInFlight = 1;
    bool broken = false;
    uLong adler = 1;
    std::unique_ptr<Band> current;
    std::unique_ptr<BandDeflater> inline_; // with no workers
    // Submitted bands in stream order, and spare ones for reuse.
    std::deque<std::unique_ptr<Band>> inFlight;
    std::vector<std::unique_ptr<Band>> spare;

    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable bandDone;
    std::deque<Band*> queue; // submitted, not yet taken by a worker
    bool stopping = false;
    std::vector<std::thread> workers;
};

void PngBandCompressor::State::StartWorkers(int count)
{
    for (int i = 0; i < count; ++i)
        workers.emplace_back([this] { Work(); });
}

void PngBandCompressor::State::Work()
{
    BandDeflater deflater(settings);
    // The drawing's threads come first: a worker takes the time they leave
    // and only a small share where they want it all. (On Linux the nice value
    // is the thread's own.)
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
    for (;;) {
        Band* band = nullptr;
        {
            std::unique_lock lock(mutex);
            workReady.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            band = queue.front();
            queue.pop_front();
        }
        bool ok = false;
        try {
            ok = deflater.Compress(*band);
        } catch (...) {
            ok = false; // out of memory: the band fails, the writer reports it
        }
        {
            const std::lock_guard lock(mutex);
            band->done = true;
            band->failed = !ok;
        }
        bandDone.notify_one();
    }
}

std::unique_ptr<Band> PngBandCompressor::State::TakeBand(const Band* previous)
{
    while (spare.empty() && inFlight.size() >= maxInFlight)
        WriteFinished(true);
    std::unique_ptr<Band> band;
    if (spare.empty()) {
        band = std::make_unique<Band>();
    } else {
        band = std::move(spare.back());
        spare.pop_back();
    }
    const std::size_t width = static_cast<std::size_t>(settings.width);
    band->pixels.resize(static_cast<std::size_t>(rowsPerBand) * width);
    band->rowCount = 0;
    band->first = previous == nullptr;
    band->last = false;
    band->done = false;
    band->failed = false;
    band->context.clear();
    if (previous) {
        const std::size_t rows =
            std::min<std::size_t>(contextRows, static_cast<std::size_t>(previous->rowCount));
        const auto end = previous->pixels.begin() + static_cast<std::ptrdiff_t>(previous->rowCount * width);
        band->context.assign(end - static_cast<std::ptrdiff_t>(rows * width), end);
    }
    return band;
}

void PngBandCompressor::State::Submit()
{
    std::unique_ptr<Band> band = std::move(current);
    band->last = rowsDone == settings.height;
    if (!band->last)
        current = TakeBand(band.get());
    Band* submitted = band.get();
    if (!inline_) {
        {
            const std::lock_guard lock(mutex);
            inFlight.push_back(std::move(band));
            queue.push_back(submitted);
        }
        workReady.notify_one();
        WriteFinished(false);
        return;
    }
    bool ok = false;
    try {
        ok = inline_->Compress(*submitted);
    } catch (const std::bad_alloc&) {
    }
    submitted->done = true;
    submitted->failed = !ok;
    inFlight.push_back(std::move(band));
    WriteFinished(false);
}

void PngBandCompressor::State::WriteFinished(bool wait)
{
    for (;;) {
        Band* front = nullptr;
        {
            std::unique_lock lock(mutex);
            if (inFlight.empty())
                return;
            front = inFlight.front().get();
            if (wait)
                bandDone.wait(lock, [front] { return front->done; });
            if (!front->done)
                return;
        }
        wait = false;
        WriteBand(*front);
        spare.push_back(std::move(inFlight.front()));
        inFlight.pop_front();
    }
}

void PngBandCompressor::State::WriteBand(Band& band)
{
    if (band.failed) {
        broken = true;
        throw EWriteError();
    }
    try {
        output(band.chunk);
    } catch (...) {
        broken = true;
        throw;
    }
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.streamBytes));
}

PngBandCompressor::PngBandCompressor(PngWriter::Output output, const Settings& settings)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.output = std::move(output);
    s.settings = settings;
    s.rowBytes = static_cast<std::size_t>(settings.width) * 3;
    const std::size_t stride = s.rowBytes + 1;
    const std::size_t total = stride * static_cast<std::size_t>(settings.height);
    const std::size_t workers = static_cast<std::size_t>(std::max(1, settings.threads));
    const std::size_t bandBytes =
        std::clamp(total / (workers * kBandsPerWorker), kMinBandBytes, kMaxBandBytes);
    s.rowsPerBand = static_cast<int>(
        std::clamp<std::size_t>(bandBytes / stride, 1, static_cast<std::size_t>(settings.height)));
    const int bands = (settings.height + s.rowsPerBand - 1) / s.rowsPerBand;
    s.contextRows = settings.filter == PngFilter::None ? (kWindowBytes + stride - 1) / stride : 1;
    s.threads = std::min(settings.threads, bands);
    if (s.threads <= 1) {
        s.inline_ = std::make_unique<BandDeflater>(settings);
        s.maxInFlight = 1;
    } else {
        // Enough for every worker twice, and room for the drawing to run
        // ahead of compression that waits for spare processor time.
        const std::size_t bandPixelBytes =
            static_cast<std::size_t>(s.rowsPerBand) * 4 * static_cast<std::size_t>(settings.width);
        s.maxInFlight = std::max(2 * static_cast<std::size_t>(s.threads) + 2, kPendingBytes / bandPixelBytes);
        s.StartWorkers(s.threads);
    }
    s.current = s.TakeBand(nullptr);
}

PngBandCompressor::~PngBandCompressor()
{
    State& s = *m_state;
    {
        const std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.workReady.notify_all();
    for (std::thread& worker : s.workers)
        worker.join();
}

std::span<std::uint32_t> PngBandCompressor::NextRow()
{
    State& s = *m_state;
    if (s.broken || !s.current || s.rowsDone >= s.settings.height)
        throw EWriteError();
    const std::size_t width = static_cast<std::size_t>(s.settings.width);
    return {s.current->pixels.data() + static_cast<std::size_t>(s.current->rowCount) * width, width};
}

void PngBandCompressor::RowDone()
{
    State& s = *m_state;
    if (s.broken || !s.current || s.rowsDone >= s.settings.height)
        throw EWriteError();
    ++s.current->rowCount;
    ++s.rowsDone;
    if (s.current->rowCount == s.rowsPerBand || s.rowsDone == s.settings.height)
        s.Submit();
}

void PngBandCompressor::Finish()
{
    State& s = *m_state;
    if (s.broken || s.rowsDone != s.settings.height)
        throw EWriteError();
    while (!s.inFlight.empty())
        s.WriteFinished(true);
    // The stream's end: its Adler-32, in a chunk of its own.
    std::uint8_t chunk[16];
    PutBigEndian32(chunk, 4);
    std::memcpy(chunk + 4, "IDAT", 4);
    PutBigEndian32(chunk + 8, static_cast<std::uint32_t>(s.adler));
    PutBigEndian32(chunk + 12, static_cast<std::uint32_t>(crc32(0, chunk + 4, 8)));
    try {
        s.output(chunk);
    } catch (...) {
        s.broken = true;
        throw;
    }
}
