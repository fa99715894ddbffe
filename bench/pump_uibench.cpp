// Cost of pumping events during a drawing, and how quickly input is handled
// meanwhile. Draws the default fields on the main window's 552 x 516 area:
//   none       the renderer's pump does nothing (no event is handled)
//   throttled  the application's pump (events handled every 5 ms at most)
//   every      events handled at every pump call (interval 0)
// For the two pumping runs a second thread posts an event every 10 ms; the
// time from posting to handling is the input latency. Paints of the drawing
// area are counted to show how closely the screen follows.
//
// Run by hand: QT_QPA_PLATFORM=offscreen build/dev/bench/pump_uibench [colour depth] [every]
// (or under X: xvfb-run build/dev/bench/pump_uibench). The default colour
// depth 255 is the program's default; the run "every" is made only when asked
// for, as it takes minutes with that depth.

#include "engine/draw_command.h"
#include "engine/examples.h"
#include "ui/tform1.h"
#include "widgets/application.h"
#include "widgets/paintbox.h"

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

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

void Run(const char* name, TForm1& form, MessagePump& pump, bool probe, const std::string& colorDepth)
{
    FieldTexts texts;
    for (std::size_t i = 0; i < 6; ++i)
        texts[i] = WithSeparator(Examples()[0].texts[i], ',');
    texts[5] = colorDepth;
    RenderState state{};
    FieldTexts captured;
    DrawCommandServices services{*form.PaintBox1, pump, [](const std::string&) {},
                                 [&form] { form.PaintBox1->Clear(); }};

    Probe receiver;
    PaintCounter counter;
    form.PaintBox1->installEventFilter(&counter);
    std::atomic<bool> running{true};
    std::thread poster;
    if (probe) {
        poster = std::thread([&] {
            while (running) {
                QCoreApplication::postEvent(&receiver, new ProbeEvent(Clock::now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    const auto start = Clock::now();
    RunDrawCommand(texts, ColorMode::Bunt, ',', state, captured, services);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    running = false;
    if (poster.joinable())
        poster.join();
    form.PaintBox1->removeEventFilter(&counter);
    QCoreApplication::removePostedEvents(&receiver);

    std::printf("%-10s draw %7.3f s", name, seconds);
    if (probe) {
        double sum = 0;
        for (double v : receiver.latenciesMs)
            sum += v;
        const double mean =
            receiver.latenciesMs.empty() ? 0.0 : sum / static_cast<double>(receiver.latenciesMs.size());
        std::printf("  latency ms: mean %.2f  p99 %.2f  max %.2f (%zu events)", mean,
                    Percentile(receiver.latenciesMs, 0.99), Percentile(receiver.latenciesMs, 1.0),
                    receiver.latenciesMs.size());
        if (counter.paints.size() > 1) {
            const double span =
                std::chrono::duration<double, std::milli>(counter.paints.back() - counter.paints.front())
                    .count();
            std::printf("  paints %zu (every %.1f ms)", counter.paints.size(),
                        span / static_cast<double>(counter.paints.size() - 1));
        }
    }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    TApplication app;
    const std::string colorDepth = argc > 1 ? argv[1] : "255";
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QTest::qWait(200);
    std::printf("drawing area %d x %d, Farbtiefe %s, platform %s\n", form.PaintBox1->Width(),
                form.PaintBox1->Height(), colorDepth.c_str(), qPrintable(QGuiApplication::platformName()));

    NoPump none;
    Run("none", form, none, false, colorDepth);
    app.SetPumpInterval(TApplication::kPumpIntervalNs);
    Run("throttled", form, app, true, colorDepth);
    if (argc > 2 && std::string(argv[2]) == "every") {
        app.SetPumpInterval(0);
        Run("every", form, app, true, colorDepth);
    }
    return 0;
}
