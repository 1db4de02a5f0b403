// The chart window on the offscreen platform:
//   BM_ViewLogToDrawnWindow   kr52 --view of a 24-hour level-2 log: read, parse, build the
//                             history, show and draw the window (target < 1 s)
//   BM_RedrawTick24h/900, /0  one tick's redraw of the open window with 24 h of history, on
//                             "15 мин" and on "Всё" (a redraw at every tick, unthrottled)
//   BM_RedrawTick24hFlipping/900, /0  the same with the values at their limits and every lamp
//                             flipping every few ticks all day (a red stretch every 3 to 5 ticks;
//                             target: within 2 x the redraw without red stretches)
//   BM_WindowCpu/-1, /900, /0 the main window monitoring the simulated column at the real 1100 ms
//                             period with 24 h of history: chart closed (-1), open on "15 мин"
//                             (900) or on "Всё" (0): cpu_percent of one core over 30 s (target
//                             < 1 % with the chart open)
//   BM_WindowCpuFlipping/900, /0  the same with that day of flipping lamps, and the live column's
//                             limits set at its readings so that its lamps flip too
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "controller/Cp1251.h"
#include "controller/DataLog.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/SimCli.h"
#include "trend/History.h"
#include "ui/ChartWindow.h"
#include "ui/MainDlg.h"

namespace {

constexpr int kDayTicks = 78545;

double Wave(int i, double base, double amp, double period) {
    return base + amp * std::sin(i / period);
}

bool bDayLogMade = false;

const std::string& DayLog() {
    static std::string path = [] {
        bDayLogMade = true;
        char tmpl[] = "/tmp/kr52-bench-log-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        ::close(fd);
        std::string text = LogStartLine(1798000000) + LogHeader(2);
        for (int i = 0; i < kDayTicks; ++i) {
            PidLog bak{1.2, 1.2, 0, 3.5, 40.25, -0.5, 40}, clap{78, 78.5, 0.25, 1, 2, 3, 4};
            BrezLog brez{1, i % 3 == 0, i % 10, 0.3};
            text += LogRecord(2, i + 1, Wave(i, 85, 5, 900), Wave(i, 1.2, 0.1, 77),
                              Wave(i, 78, 1, 300), Wave(i, 78.4, 1, 500), (i * 7) % 100,
                              i % 3 == 0 ? 100 : 0, bak, clap, brez);
        }
        text += LogStopLine(1798000000 + 86400);
        std::string bytes;
        for (char c : Utf8ToCp1251(text)) {
            if (c == '\n') bytes += '\r';
            bytes += c;
        }
        std::ofstream(tmpl, std::ios::binary) << bytes;
        return std::string(tmpl);
    }();
    return path;
}

void Drain() { QApplication::processEvents(QEventLoop::AllEvents, 50); }

void BM_ViewLogToDrawnWindow(benchmark::State& state) {
    const QString path = QString::fromStdString(DayLog());
    for (auto _ : state) {
        ChartWindow w(nullptr);
        if (!w.OpenLog(path, 1)) state.SkipWithError("log not read");
        w.show();
        Drain();
        const QPixmap drawn = w.grab();  // every pane painted
        benchmark::DoNotOptimize(drawn.cacheKey());
    }
}
BENCHMARK(BM_ViewLogToDrawnWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// `flipping`: the values at their limits, each lamp red for a few ticks, green for a few.
TickRecord Tick(int i, double t, bool flipping = false) {
    TickRecord r;
    r.kind = TickRecord::Kind::Tick;
    r.Time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(t)));
    r.TBak = Wave(i, 85, 5, 900);
    r.PBak = Wave(i, 1.2, 0.1, 77);
    r.TDef = Wave(i, 78, 1, 300);
    r.TCol = Wave(i, 78.4, 1, 500);
    r.PowBak = (i * 7) % 100;
    r.PowCol = i % 3 == 0 ? 100 : 0;
    r.bMonitoring = true;
    r.dBakTMax = 98;
    r.dSlivTDefMax = 80;
    r.dSlivTColMax = 95;
    r.LampTBak = (i / 5000) % 2;
    if (flipping) {
        r.TBak = r.dBakTMax + (i % 6 < 3 ? 0.0625 : -0.0625);
        r.TDef = r.dSlivTDefMax + (i % 8 < 4 ? 0.0625 : -0.0625);
        r.TCol = r.dSlivTColMax + (i % 10 < 5 ? 0.0625 : -0.0625);
        r.LampTBak = i % 6 < 3;
        r.LampTDef = i % 8 < 4;
        r.LampTCol = i % 10 < 5;
    }
    return r;
}

// A day of ticks up to `end` seconds.
void FillDay(History& h, double end, bool flipping = false) {
    for (int i = 0; i < kDayTicks; ++i)
        h.OnTickRecord(Tick(i, end - (kDayTicks - i) * 1.1, flipping));
}

void RedrawTick24h(benchmark::State& state, bool flipping) {
    History h;
    FillDay(h, 1798000000.0 + 86400, flipping);
    ChartWindow w(nullptr);
    w.ShowLive(&h);
    w.show();
    w.resize(1000, 720);  // after the first show, which keeps a window within the screen
    Drain();
    w.SetSpan(double(state.range(0)));
    int i = kDayTicks;
    double t = h.LastTime();
    for (auto _ : state) {
        t += 1.1;
        h.OnTickRecord(Tick(i++, t, flipping));
        w.Refresh();
        Drain();  // the deferred layout and painting, as the event loop does them
        w.repaint();
    }
}
void BM_RedrawTick24h(benchmark::State& state) { RedrawTick24h(state, false); }
void BM_RedrawTick24hFlipping(benchmark::State& state) { RedrawTick24h(state, true); }
BENCHMARK(BM_RedrawTick24h)->Arg(900)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawTick24hFlipping)->Arg(900)->Arg(0)->Unit(benchmark::kMillisecond);

std::unique_ptr<SerialDriver> SimulatedColumn() {
    QCommandLineParser parser;
    AddSimOptions(parser);
    parser.process(QStringList{"kr52", "--simulate"});
    QString error;
    return MakeSimDriver(parser, error);
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

void WindowCpu(benchmark::State& state, bool flipping) {
    const bool chartOpen = state.range(0) >= 0;
    const int seconds = 30;
    for (auto _ : state) {
        MemoryProfileStore profile;
        RS232 port(profile, SimulatedColumn());
        port.bSaveDisabled = true;
        Kr52hrd hrd(&port);
        MainDlg dlg(profile, &hrd);
        FillDay(dlg.Trend(),
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                    .count(),
                flipping);
        dlg.show();
        if (chartOpen) {
            dlg.OnCharts();
            dlg.Charts()->resize(1000, 720);
            dlg.Charts()->SetSpan(double(state.range(0)));
        }
        static_cast<QAbstractButton*>(dlg.Control(IDC_MONITOR))->click();
        Drain();
        if (flipping) {
            // The limits at the column's readings: its noise flips the lamps every few ticks.
            QEventLoop settle;
            QTimer::singleShot(3000, &settle, &QEventLoop::quit);
            settle.exec();
            const Controller& c = dlg.Ctl();
            const std::pair<int, double> limits[] = {
                {IDC_BAK_TMAX, c.TBak}, {IDC_SLIV_TDEFMAX, c.TDef}, {IDC_SLIV_TCOLMAX, c.TCol}};
            for (const auto& [id, v] : limits)
                if (auto* edit = qobject_cast<QLineEdit*>(dlg.Control(id)))
                    edit->setText(QString::number(v, 'f', 2));
            Drain();
        }
        const std::size_t params0 = dlg.Trend().Params().size();
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = CpuSeconds() - cpu0;
        state.counters["cpu_percent"] = 100.0 * cpu / (wall.elapsed() / 1000.0);
        state.counters["ticks"] = dlg.Ctl().NumCycles;
        // The lamps' changes while measured (each is a new parameter entry).
        if (flipping) state.counters["changes"] = double(dlg.Trend().Params().size() - params0);
        static_cast<QAbstractButton*>(dlg.Control(IDC_MONITOR))->click();
        Drain();
    }
}
void BM_WindowCpu(benchmark::State& state) { WindowCpu(state, false); }
void BM_WindowCpuFlipping(benchmark::State& state) { WindowCpu(state, true); }
BENCHMARK(BM_WindowCpu)
    ->Arg(-1)
    ->Arg(900)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_WindowCpuFlipping)
    ->Arg(900)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bDayLogMade) std::remove(DayLog().c_str());
    return 0;
}
