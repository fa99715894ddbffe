// The window's drawing against the renderer alone. The main window at the
// size it has maximised (client 1920 x 1061 by default: a drawing area of
// 1680 x 1011), the default fields, N times each:
//   renderer  DrawMandelbrotFast into colour values in memory, no event pump
//   window    "Zeichne das Fractal" as a click runs it: the draw command with
//             the fast renderer on the paint box, events pumped as in the program
// For the window a second thread posts an event every 2 ms; the time from
// posting to handling is the input latency. Paints of the drawing area are
// counted to show how closely the screen follows. Printed: medians of the
// wall time and the processor time of all threads, and the latencies of all
// runs together.
//
// Run by hand, pinned to the target's core count, under X for the real
// costs of showing the drawing:
//   xvfb-run -s "-screen 0 1920x1080x24" taskset -c 6,7 build/rel/bench/pump_uibench [N] [WxH]
// (QT_QPA_PLATFORM=offscreen works too; it leaves out the X server's part).

#include "engine/draw_command.h"
#include "engine/examples.h"
#include "engine/fastrender/fastrender.h"
#include "ui/tform1.h"
#include "widgets/application.h"
#include "widgets/paintbox.h"
#include "widgets/speedbutton.h"

#include <QApplication>
#include <QEvent>
#include <QtTest/QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

const QEvent::Type kProbe = static_cast<QEvent::Type>(QEvent::registerEventType());

struct ProbeEvent : QEvent {
    explicit ProbeEvent(Clock::time_point at) : QEvent(kProbe), postedAt(at) {}
    Clock::time_point postedAt;
};

class Probe : public QObject {
public:
    std::vector<double> latenciesMs;
    bool event(QEvent* e) override
    {
        if (e->type() != kProbe)
            return QObject::event(e);
        const auto at = static_cast<ProbeEvent*>(e)->postedAt;
        latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
        return true;
    }
};

class PaintCounter : public QObject {
public:
    std::vector<Clock::time_point> paints;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            paints.push_back(Clock::now());
        return false;
    }
};

class NoPump : public MessagePump {
public:
    void ProcessMessages() override {}
};

// The drawing's colour values in memory, written in runs as the renderer hands them.
class ValueSink : public PixelSink {
public:
    ValueSink(int width, int height)
        : m_width(width), m_height(height), m_values(static_cast<std::size_t>(width) * height)
    {
    }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    void SetPixel(int x, int y, std::int32_t color) override
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            m_values[static_cast<std::size_t>(y) * m_width + x] = color;
    }
    void SetPixels(int x, int y, std::span<const std::int32_t> colors) override
    {
        if (y < 0 || y >= m_height || x < 0 || x + static_cast<int>(colors.size()) > m_width) {
            PixelSink::SetPixels(x, y, colors);
            return;
        }
        std::copy(colors.begin(), colors.end(),
                  m_values.begin() + static_cast<std::ptrdiff_t>(y) * m_width + x);
    }

private:
    int m_width, m_height;
    std::vector<std::int32_t> m_values;
};

double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double Median(std::vector<double> v)
{
    return Percentile(std::move(v), 0.5);
}

struct Measured {
    std::vector<double> wall, cpu, latenciesMs, paintEveryMs;
};

FieldTexts DefaultFields()
{
    FieldTexts texts;
    for (std::size_t i = 0; i < 6; ++i)
        texts[i] = WithSeparator(Examples()[0].texts[i], ',');
    return texts;
}

void DrawAlone(int width, int height, Measured& m)
{
    ValueSink sink(width, height);
    NoPump pump;
    RenderState state{};
    FieldTexts captured;
    DrawCommandServices services{sink, pump, [](const std::string&) {}, [] {}};
    const Renderer renderer = [](RenderState& s, PixelSink& p, MessagePump& q) {
        DrawMandelbrotFast(s, p, q);
    };
    const double cpu = ProcessorSeconds();
    const auto start = Clock::now();
    RunDrawCommand(DefaultFields(), ColorMode::Bunt, ',', state, captured, services, renderer);
    m.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    m.cpu.push_back(ProcessorSeconds() - cpu);
}

void DrawInWindow(TForm1& form, Measured& m)
{
    Probe receiver;
    PaintCounter counter;
    form.PaintBox1->installEventFilter(&counter);
    std::atomic<bool> running{true};
    std::thread poster([&] {
        while (running) {
            QCoreApplication::postEvent(&receiver, new ProbeEvent(Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const double cpu = ProcessorSeconds();
    const auto start = Clock::now();
    form.SpeedButton4Click(form.SpeedButton4);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = ProcessorSeconds() - cpu;
    running = false;
    poster.join();
    // What the drawing left to paint is painted before the next run starts.
    QCoreApplication::processEvents();
    form.PaintBox1->removeEventFilter(&counter);
    QCoreApplication::removePostedEvents(&receiver);

    m.wall.push_back(wall);
    m.cpu.push_back(used);
    m.latenciesMs.insert(m.latenciesMs.end(), receiver.latenciesMs.begin(), receiver.latenciesMs.end());
    if (counter.paints.size() > 1) {
        const double span =
            std::chrono::duration<double, std::milli>(counter.paints.back() - counter.paints.front()).count();
        m.paintEveryMs.push_back(span / static_cast<double>(counter.paints.size() - 1));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    TApplication app;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    int clientWidth = 1920, clientHeight = 1061;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &clientWidth, &clientHeight) != 2)
        return 2;

    TForm1 form;
    form.resize(clientWidth, clientHeight);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    form.FormActivate(&form); // the default fields, as when the window opens
    QTest::qWait(300);
    const int width = form.PaintBox1->Width(), height = form.PaintBox1->Height();
    std::printf("drawing area %d x %d, platform %s, %d runs each (medians)\n", width, height,
                qPrintable(QGuiApplication::platformName()), runs);

    Measured alone, window;
    for (int i = 0; i < runs; ++i) {
        DrawAlone(width, height, alone);
        DrawInWindow(form, window);
    }
    std::printf("renderer  wall %.4f s  processor %.4f s\n", Median(alone.wall), Median(alone.cpu));
    double sum = 0;
    for (double v : window.latenciesMs)
        sum += v;
    const double mean =
        window.latenciesMs.empty() ? 0.0 : sum / static_cast<double>(window.latenciesMs.size());
    std::printf(
        "window    wall %.4f s  processor %.4f s  latency ms: mean %.2f  p99 %.2f  max %.2f (%zu events)",
        Median(window.wall), Median(window.cpu), mean, Percentile(window.latenciesMs, 0.99),
        Percentile(window.latenciesMs, 1.0), window.latenciesMs.size());
    if (!window.paintEveryMs.empty())
        std::printf("  paints every %.1f ms", Median(window.paintEveryMs));
    std::printf("\n  window / renderer: wall %.2f\n", Median(window.wall) / Median(alone.wall));
    return 0;
}
