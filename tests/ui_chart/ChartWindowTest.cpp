// The chart window on the offscreen platform: live from the main window's history against the
// simulated column, the halt gap, the view buttons, zoom and pan, the legend, PNG and export, and
// the same window for data logs the program wrote.
#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QCommandLineParser>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QGroupBox>
#include <QImage>
#include <QInputDialog>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <map>

#include "controller/Cp1251.h"
#include "controller/DataLog.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"
#include "sim/SimCli.h"
#include "trend/History.h"
#include "ui/ChartWindow.h"
#include "ui/MainDlg.h"
#include "ui/MessageHook.h"
#include "ui/UnitSuffix.h"
#include "ui/chart/ChartLayout.h"

namespace {

std::unique_ptr<SerialDriver> SimulatedColumn() {
    QCommandLineParser parser;
    AddSimOptions(parser);
    parser.process(QStringList{"kr52", "--simulate"});
    QString error;
    auto driver = MakeSimDriver(parser, error);
    if (!driver) qFatal("simulated column: %s", qPrintable(error));
    return driver;
}

TickRecord Rec(TickRecord::Kind kind, double sec) {
    TickRecord r;
    r.kind = kind;
    r.Time = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(sec)));
    r.TBak = 60 + std::fmod(sec, 7);
    r.PBak = 1.5;
    r.TDef = 70;
    r.TCol = 72;
    r.PowBak = 40;
    r.PowBakRead = 40;
    r.PowColRead = 0;
    r.bMonitoring = true;
    r.dBakTMax = 98;
    r.dSlivTDefMax = 80;
    r.dSlivTColMax = 95;
    return r;
}

constexpr double kT0 = 1798000000;

// `n` ticks 1.1 s apart from kT0.
void Ticks(History& h, int n, double from = kT0) {
    for (int i = 0; i < n; ++i) h.OnTickRecord(Rec(TickRecord::Kind::Tick, from + i * 1.1));
}

// A log as the program writes it: Windows-1251, CR LF.
void WriteLog(const QString& path, const std::string& utf8) {
    std::string crlf;
    for (char c : Utf8ToCp1251(utf8)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    std::ofstream(path.toStdString(), std::ios::binary) << crlf;
}

std::string LogText(int level, std::time_t start, std::time_t stop, int ticks, int skipFrom = 0) {
    std::string s = LogStartLine(start) + LogHeader(level);
    const PidLog none{};
    const BrezLog brez{};
    for (int t = 1; t <= ticks; ++t) {
        if (skipFrom && t >= skipFrom && t < skipFrom + 3) continue;  // three failed ticks
        s += LogRecord(level, t, 80 + t * 0.01, 1.2, 70, 72, 40, t % 2 ? 100 : 0, none, none, brez);
    }
    return s + LogStopLine(stop);
}

}  // namespace

class ChartWindowTest : public QObject {
    Q_OBJECT
private slots:
    void LiveFromTheMainWindowOnTheSimulatedColumn();
    void AHaltIsAGapInEveryPane();
    void ViewButtonsZoomPanAndFollowing();
    void ParameterLinesAndRedLampShading();
    void TheValueRangeHoldsTheCurvesFromTickToTick();
    void TheChartReadsAtAGlance();
    void LegendTogglesACurve();
    void PngAndExportOfWhatIsShown();
    void ALogOfEachLevelAsTheSameChart();
    void DamagedAndHaltedLogsSayWhatTheyAre();
    void ALogsSetpointIsTheRegulatorsWithAGapWhileOff();
    void RemembersItsSize();
    void UnitsFromTheSensorSettings();
    void StageLinesAcrossEveryPaneWithTheirNames();
};

void ChartWindowTest::LiveFromTheMainWindowOnTheSimulatedColumn() {
    MemoryProfileStore profile;
    RS232 port(profile, SimulatedColumn());
    port.bSaveDisabled = true;
    Kr52hrd hrd(&port);
    MainDlg dlg(profile, &hrd);
    dlg.SetMonitorPeriod(20);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // "Графики" sits at the top of the free space above the group "Мониторинг".
    auto* button = dlg.findChild<QPushButton*>("btnCharts");
    QVERIFY(button);
    QCOMPARE(button->text(), QString("Графики"));
    auto* group = dlg.findChild<QGroupBox*>("grpMonitor");
    QVERIFY(button->geometry().bottom() < group->geometry().top());
    QCOMPARE(button->parentWidget(), group->parentWidget());

    // Ticks before the chart is opened are in the history too.
    Controller& ctl = dlg.Ctl();
    QTest::mouseClick(dlg.Control(IDC_MONITOR), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY_WITH_TIMEOUT(ctl.NumCycles >= 3, 10000);
    // The window's context menu opens it too: "Графики..." is its first entry.
    QString firstEntry;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        firstEntry = menu->actions().first()->text();
        menu->actions().first()->trigger();
        menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(10, 10),
                                dlg.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&dlg, &menuEvent);
    QCOMPARE(firstEntry, QString("Графики..."));
    ChartWindow* chart = dlg.Charts();
    QVERIFY(chart);
    QVERIFY(QTest::qWaitForWindowExposed(chart));
    QCOMPARE(chart->windowTitle(), QString("KR52 — графики"));
    QVERIFY(chart->Following());
    QVERIFY(chart->ViewButton(900)->isChecked());
    // The window is not blocked by the modal main window: it is the main window's child.
    QCOMPARE(chart->parentWidget(), &dlg);
    const int before = chart->Points("TBak");
    QVERIFY(before >= 3);
    QTRY_VERIFY_WITH_TIMEOUT(chart->Points("TBak") >= before + 5, 10000);
    QCOMPARE(chart->Stretches("TBak"), 1);
    QVERIFY(chart->Points("PowBak") > 0);
    // Every tick so far, each a point (a quarter of an hour holds fewer ticks than pixels).
    chart->Refresh();
    QCOMPARE(std::size_t(chart->Points("TBak")), dlg.Trend().Size());
    // The button shows the same window.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(dlg.Charts(), chart);
    QTest::mouseClick(dlg.Control(IDC_MONITOR), Qt::LeftButton, {}, QPoint(5, 5));
}

void ChartWindowTest::AHaltIsAGapInEveryPane() {
    History h;
    Ticks(h, 50);
    auto halt = Rec(TickRecord::Kind::Status, kT0 + 56);
    halt.bLinkHalt = true;
    h.OnTickRecord(halt);
    Ticks(h, 50, kT0 + 120);
    ChartWindow w(nullptr);
    w.ShowLive(&h);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.SetSpan(0);
    // The thresholds share their curves' colours; here only the curves are looked for.
    for (const char* line : {"Макс. TBak", "Макс. TDef", "Макс. TCol"})
        w.SetCurveVisible(line, false);
    const auto views = w.findChildren<QGraphicsView*>();
    QCOMPARE(views.size(), 4);
    const struct {
        const char* curve;
        int pane;
    } curves[] = {{"TDef", 0},   {"TCol", 0},   {"TBak", 1},         {"PBak", 2},
                  {"PowBak", 3}, {"PowCol", 3}, {"PowBak (блок)", 3}};
    for (const auto& c : curves) {
        QCOMPARE(w.Stretches(c.curve), 2);
        QCOMPARE(w.Points(c.curve) > 0, true);
        // Two polylines, each on its own side of the gap.
        QChart* chart = w.Pane(c.pane);
        const QRectF plot = chart->plotArea();
        const double span = w.ViewEnd() - w.ViewStart();
        const double lastBefore =
            plot.left() + (kT0 + 49 * 1.1 - w.ViewStart()) / span * plot.width();
        const double firstAfter = plot.left() + (kT0 + 120 - w.ViewStart()) / span * plot.width();
        const auto lines = w.DrawnLines(c.curve);
        QCOMPARE(lines.size(), std::size_t(2));
        for (const QPolygonF& line : lines) {
            const bool before = line.last().x() <= lastBefore + 0.5;
            const bool after = line.first().x() >= firstAfter - 0.5;
            QVERIFY2(before != after, c.curve);
        }
        // And on screen: no pixel of the curve's colour in the middle of the gap.
        QGraphicsView* view = views[c.pane];
        const QImage image = view->viewport()->grab().toImage();
        const QRgb colour = w.CurvePen(c.curve).color().rgb();
        const auto at = [&](double x, double y) {
            return view->mapFromScene(chart->mapToScene(QPointF(x, y)));
        };
        int inGap = 0, drawn = 0;
        for (int y = at(0, plot.top()).y(); y <= at(0, plot.bottom()).y(); ++y) {
            for (int x = at(lastBefore + 3, 0).x(); x <= at(firstAfter - 3, 0).x(); ++x)
                inGap += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
            for (int x = at(plot.left() + 2, 0).x(); x < at(lastBefore - 2, 0).x(); ++x)
                drawn += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
        }
        QVERIFY2(drawn > 10, c.curve);
        QVERIFY2(inGap == 0, c.curve);
    }
}

void ChartWindowTest::ViewButtonsZoomPanAndFollowing() {
    History h;
    Ticks(h, 5 * 3600);  // 5.5 hours
    ChartWindow w(nullptr);
    w.ShowLive(&h);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const struct {
        double span;
        QString text;
    } buttons[] = {{900, "15 мин"}, {3600, "1 ч"}, {14400, "4 ч"}, {0, "Всё"}};
    for (const auto& b : buttons) {
        QAbstractButton* button = w.ViewButton(b.span);
        QCOMPARE(button->text(), b.text);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->isChecked());
        QVERIFY(w.Following());
        QCOMPARE(w.ViewEnd(), h.LastTime());
        QCOMPARE(w.ViewStart(), b.span ? h.LastTime() - b.span : h.FirstTime());
        // However long the range, the points stay within a few per pixel.
        QVERIFY(w.Points("TBak") <= 4 * w.Pane(0)->plotArea().width() + 200);
    }
    QTest::mouseClick(w.ViewButton(3600), Qt::LeftButton);
    // Zooming in around a time keeps that time where it was and stops following.
    const double at = w.ViewStart() + 900;
    w.ZoomAt(0.5, at);
    QVERIFY(!w.Following());
    QCOMPARE(w.ViewEnd() - w.ViewStart(), 1800.0);
    QCOMPARE(w.ViewStart(), at - 450);
    w.PanBy(-600);
    QCOMPARE(w.ViewStart(), at - 1050);
    // New ticks do not move a range the user chose.
    Ticks(h, 10, h.LastTime() + 1.1);
    w.Refresh();
    QCOMPARE(w.ViewStart(), at - 1050);
    // A double click returns to following the present.
    QWidget* pane = w.findChildren<QGraphicsView*>().first()->viewport();
    QTest::mouseDClick(pane, Qt::LeftButton, {}, pane->rect().center());
    QVERIFY(w.Following());
    QCOMPARE(w.ViewEnd(), h.LastTime());
    // The wheel zooms too.
    QWheelEvent wheel(QPointF(pane->rect().center()), pane->mapToGlobal(pane->rect().center()),
                      QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(pane, &wheel);
    QVERIFY(!w.Following());
    QVERIFY(w.ViewEnd() - w.ViewStart() < 3600);
}

void ChartWindowTest::ParameterLinesAndRedLampShading() {
    History h;
    Ticks(h, 100);
    // Temperature regulation of the tank, the tank lamp red, then pressure regulation.
    // The setpoints drawn are those in force (the regulator's), not the fields' texts.
    for (int i = 0; i < 100; ++i) {
        auto r = Rec(TickRecord::Kind::Tick, kT0 + 110 + i * 1.1);
        r.bBakEnable = true;
        r.BakMode = i < 50 ? 3 : 2;
        r.dBakNagrevParam = i < 50 ? 64 : 1.6;
        r.bBakPidStep = true;
        r.dBakSeVal = i < 50 ? 61 : 1.4;
        r.LampTBak = i < 30 ? 1 : 0;
        r.bSlivEnable = true;
        r.SlivMode = 4;
        r.dSlivParam = 2.7;
        r.bSlivPidStep = true;
        r.dSlivSeVal = 2.5;
        h.OnTickRecord(r);
    }
    ChartWindow w(nullptr);
    w.ShowLive(&h);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.SetSpan(0);
    for (const char* curve : {"Макс. TBak", "Макс. TDef", "Макс. TCol", "Уставка TBak",
                              "Уставка PBak", "TCol − TDef", "Уставка TCol − TDef"})
        QVERIFY2(w.Points(curve) > 0, curve);
    for (const char* curve : {"Уставка TDef", "Уставка TCol"}) QCOMPARE(w.Points(curve), 0);
    // The regulators' setpoints, each while its mode regulates with it.
    const struct {
        const char* curve;
        double value, from, to;
    } setpoints[] = {{"Уставка TBak", 61, kT0 + 110, kT0 + 110 + 49 * 1.1},
                     {"Уставка PBak", 1.4, kT0 + 110 + 50 * 1.1, kT0 + 110 + 99 * 1.1},
                     {"Уставка TCol − TDef", 2.5, kT0 + 110, kT0 + 110 + 99 * 1.1}};
    for (const auto& sp : setpoints) {
        const auto data = w.CurveData(sp.curve);
        QCOMPARE(data.size(), std::size_t(1));
        for (const QPointF& p : data[0]) QCOMPARE(p.y(), sp.value);
        QCOMPARE(data[0].first().x(), sp.from);
        QVERIFY2(data[0].last().x() >= sp.to - 0.01 && data[0].last().x() <= sp.to + 1.11,
                 sp.curve);
    }
    // The dashed threshold is drawn in its curve's colour; the setpoint dotted. The legend's
    // entries show the same pens.
    QCOMPARE(w.CurvePen("Макс. TBak").style(), Qt::DashLine);
    QCOMPARE(w.CurvePen("Макс. TBak").color(), QColor("#d62728"));
    QCOMPARE(w.CurvePen("TBak").color(), QColor("#d62728"));
    QCOMPARE(w.CurvePen("Уставка TBak").style(), Qt::DotLine);
    int legends = 0;
    for (QAbstractSeries* s : w.Pane(1)->series()) {
        auto* line = qobject_cast<QLineSeries*>(s);
        if (!line) continue;
        QCOMPARE(line->pen(), w.CurvePen(line->name()));
        legends += line->name() == "Макс. TBak" || line->name() == "Уставка TBak";
    }
    QCOMPARE(legends, 2);
    // The threshold is one flat line over the whole range.
    const auto threshold = w.DrawnLines("Макс. TBak");
    QCOMPARE(threshold.size(), std::size_t(1));
    QCOMPARE(threshold[0].first().y(), threshold[0].last().y());
    // One shaded outline, under TBak, while its lamp was red, down to the pane's floor.
    const QRectF plot = w.Pane(1)->plotArea();
    const auto x = [&](double t) {
        return plot.left() + (t - w.ViewStart()) / (w.ViewEnd() - w.ViewStart()) * plot.width();
    };
    const auto shades = w.DrawnShades("TBak");
    QCOMPARE(shades.size(), std::size_t(1));
    QVERIFY(shades[0].size() > 4);
    // From the column of the first red tick to that of the last (whole pixel columns).
    QVERIFY(shades[0].first().x() >= x(kT0 + 110) - 1.01);
    QVERIFY(shades[0].last().x() <= x(kT0 + 110 + 30 * 1.1) + 1.01);
    QCOMPARE(shades[0].first().y(), plot.bottom());
    QCOMPARE(shades[0].last().y(), plot.bottom());
    // Its top is the curve: in each pixel column, the curve's highest point there.
    const auto tbak = w.DrawnLines("TBak");
    QCOMPARE(tbak.size(), std::size_t(1));
    const QPolygonF& line = tbak[0];
    const auto yAt = [&](double x) {  // the drawn polyline's height at x
        for (qsizetype i = 0; i + 1 < line.size(); ++i)
            if (line[i].x() <= x && x <= line[i + 1].x())
                return line[i].y() + (x - line[i].x()) / (line[i + 1].x() - line[i].x()) *
                                         (line[i + 1].y() - line[i].y());
        return double(NAN);
    };
    for (qsizetype i = 1; i + 2 < shades[0].size(); i += 2) {
        const double a = shades[0][i].x(), b = shades[0][i + 1].x();
        QCOMPARE(shades[0][i].y(), shades[0][i + 1].y());  // flat across its column
        QVERIFY(b - a <= 1.01);
        double highest = INFINITY;
        for (const QPointF& p : line)
            if (p.x() >= a && p.x() < b) highest = std::min(highest, p.y());
        if (std::isfinite(yAt(a))) highest = std::min(highest, yAt(a));
        QVERIFY2(std::fabs(shades[0][i].y() - highest) <= 1.0,
                 qPrintable(QString("%1: %2 vs %3").arg(a).arg(shades[0][i].y()).arg(highest)));
    }
    QVERIFY(w.DrawnShades("TDef").empty());
    QVERIFY(w.DrawnShades("TCol").empty());
    // A hidden curve takes its shade with it.
    w.SetCurveVisible("TBak", false);
    QVERIFY(w.DrawnShades("TBak").empty());
}

void ChartWindowTest::TheValueRangeHoldsTheCurvesFromTickToTick() {
    History h;
    Ticks(h, 600);
    ChartWindow w(nullptr);
    w.ShowLive(&h);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRectF plot = w.Pane(0)->plotArea();
    const auto inside = [&](const char* curve) {
        for (const QPolygonF& l : w.DrawnLines(curve))
            for (const QPointF& p : l)
                if (p.y() < plot.top() - 0.01 || p.y() > plot.bottom() + 0.01) return false;
        return true;
    };
    const auto tick = [&](double tbak) {
        auto r = Rec(TickRecord::Kind::Tick, h.LastTime() + 1.1);
        r.TBak = tbak;
        h.OnTickRecord(r);
        w.TickSink()->OnTickRecord(r);
        QApplication::processEvents();
    };
    // A tick within the range leaves the axis (and so the flat threshold) where it was.
    const double threshold = w.DrawnLines("Макс. TBak").at(0).first().y();
    tick(64);
    QCOMPARE(w.ViewEnd(), h.LastTime());
    QCOMPARE(w.DrawnLines("Макс. TBak").at(0).first().y(), threshold);
    // Curves leaving it, up or down, take it with them: nothing is drawn off the plot area.
    for (double tbak : {120.0, 180.0, 400.0, -30.0, -200.0}) {
        tick(tbak);
        QVERIFY2(inside("TBak"), qPrintable(QString::number(tbak)));
        QVERIFY(inside("Макс. TBak"));
    }
    // A view chosen anew is fitted to what it shows.
    w.SetSpan(900);
    QVERIFY(inside("TBak"));
}

// Where the chart is read at a glance: the clock at round steps, the column's tenths of a degree
// not squashed by a distant limit (marked at the edge with its value instead), the legend's
// dashes, the red of the alarm, axis titles clear of their labels, and a window that fits the
// screen beside the main window.
void ChartWindowTest::TheChartReadsAtAGlance() {
    History h;
    const double start = 1798000000;  // 07:06:40 UTC, a round minute nowhere near
    for (int i = 0; i < 78545; ++i) {
        auto r = Rec(TickRecord::Kind::Tick, start + 7 + i * 1.1);
        r.TDef = 78.2 + 0.1 * std::sin(i * 0.05);
        r.TCol = 78.5 + 0.1 * std::cos(i * 0.03);
        r.PBak = 21580.25 + 0.03 * std::sin(i * 0.01);  // wide labels: 21580.2, ...
        r.LampTBak = (i / 40) % 2;                      // the tank's lamp red every other 40 ticks
        h.OnTickRecord(r);
    }
    MemoryProfileStore profile;
    profile.WriteProfileInt("Chart", "iWidth", 4000);
    profile.WriteProfileInt("Chart", "iHeight", 3000);
    QWidget main;
    main.setGeometry(20, 40, 500, 400);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* w = new ChartWindow(&profile, &main);
    w->ShowLive(&h);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // At most the screen's size.
    const QRect screen = w->screen()->availableGeometry();
    QVERIFY(screen.contains(w->geometry()));
    w->resize(1000, 720);
    QApplication::processEvents();

    // The clock's labels at round local times, a round step apart, inside the view.
    const struct {
        double span, step;
        const char* format;
    } spans[] = {{900, 120, "HH:mm"},
                 {3600, 600, "HH:mm"},
                 {14400, 1800, "HH:mm"},
                 {0, 10800, "dd.MM HH:mm"}};
    for (const auto& sp : spans) {
        w->SetSpan(sp.span);
        const auto ticks = w->TimeTicks();
        const QStringList labels = w->TimeLabels();
        QCOMPARE(qsizetype(ticks.size()), labels.size());
        QVERIFY2(ticks.size() >= 4, qPrintable(labels.join(' ')));
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            QVERIFY(ticks[i] >= w->ViewStart() && ticks[i] <= w->ViewEnd());
            if (i) QCOMPARE(ticks[i] - ticks[i - 1], sp.step);
            const QDateTime at =
                QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ticks[i] * 1000)));
            QCOMPARE(std::fmod(double(at.offsetFromUtc()) + ticks[i], sp.step), 0.0);
            QCOMPARE(labels[qsizetype(i)], at.toString(sp.format));
        }
    }

    w->SetSpan(900);
    // The column's temperatures fill their pane; the limits far above are marked at its top.
    QVERIFY(w->AxisLabels(0).size() >= 3);
    const double lo = w->AxisLabels(0).first().toDouble(), hi = w->AxisLabels(0).last().toDouble();
    QVERIFY2(lo >= 77.8 && hi <= 78.9, qPrintable(w->AxisLabels(0).join(' ')));
    QCOMPARE(w->EdgeMarks(0), QStringList({"▲ Макс. TDef 80.00", "▲ Макс. TCol 95.00"}));
    QCOMPARE(w->EdgeMarks(1), QStringList({"▲ Макс. TBak 98.00"}));
    QVERIFY(w->EdgeMarks(2).isEmpty());
    const QRectF plot0 = w->Pane(0)->plotArea();
    const auto limit = w->DrawnLines("Макс. TDef");
    QVERIFY(!limit.empty());
    for (const QPointF& p : limit[0]) QCOMPARE(p.y(), plot0.top());
    // A limit within the range is a line across it, unmarked.
    w->SetCurveVisible("TCol", false);
    w->SetCurveVisible("TDef", false);
    w->SetCurveVisible("Уставка TDef", false);
    QCOMPARE(w->EdgeMarks(0), QStringList());  // nothing left to fit: the default range
    w->SetCurveVisible("TCol", true);
    w->SetCurveVisible("TDef", true);

    // The units are the axes' titles.
    QCOMPARE(w->AxisTitle(0), QString("°C"));
    QCOMPARE(w->AxisTitle(1), QString("°C"));
    QCOMPARE(w->AxisTitle(2), QString("1/32 мм в.ст."));
    QCOMPARE(w->AxisTitle(3), QString("%"));
    QVERIFY(w->ReadoutAt(h.LastTime()).contains("PBak 21580.2"));
    QVERIFY(w->ReadoutAt(h.LastTime()).contains(" 1/32 мм в.ст."));

    const auto views = w->findChildren<QGraphicsView*>();
    QCOMPARE(views.size(), 4);
    // The pressure's title and labels: blank columns between them on its strip.
    {
        QGraphicsView* view = views[2];
        const QImage image = view->viewport()->grab().toImage();
        const QRect plot =
            view->mapFromScene(w->Pane(2)->mapToScene(w->Pane(2)->plotArea())).boundingRect();
        // The strip's background: the commonest colour of the column beside the plot area.
        std::map<QRgb, int> counts;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            ++counts[image.pixel(plot.left() - 3, y) & 0xffffff];
        const QRgb bg = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                        })->first;
        std::vector<bool> ink;
        for (int x = 0; x < plot.left() - 6; ++x) {
            bool any = false;
            for (int y = plot.top() - 4; y <= plot.bottom() && !any; ++y)
                any = (image.pixel(x, y) & 0xffffff) != bg;
            ink.push_back(any);
        }
        // From the strip's own background on: the title, blank columns, then the labels.
        auto x = std::find(ink.begin(), ink.end(), false);
        const auto title = std::find(x, ink.end(), true);
        const auto gap = std::find(title, ink.end(), false);
        const auto labels = std::find(gap, ink.end(), true);
        QVERIFY(labels != ink.end());
        QVERIFY2(labels - gap >= 2, "the title touches the labels");
        QVERIFY(std::find(ink.rbegin(), ink.rend(), true).base() - labels >=
                25);  // "21580.2" is wide
    }
    // The red stretches of the tank's lamp in the alarm's red, under the curve.
    {
        QGraphicsView* view = views[1];
        const QImage image = view->viewport()->grab().toImage();
        const auto shades = w->DrawnShades("TBak");
        QVERIFY(shades.size() >= 10);
        const QPointF in = (shades[1].first() + shades[1][shades[1].size() / 2]) / 2;
        const QPoint px = view->mapFromScene(
            w->Pane(1)->mapToScene(QPointF(in.x() + 1, shades[1].first().y() - 3)));
        const QColor c = image.pixelColor(px);
        QVERIFY2(c.red() > c.green() + 30 && c.red() > c.blue() + 30, qPrintable(c.name()));
    }
    // The legend draws each entry's line: a dashed limit shows its dashes beside its solid curve.
    {
        QGraphicsView* view = views[1];
        const QImage image = view->viewport()->grab().toImage();
        const QRect plot =
            view->mapFromScene(w->Pane(1)->mapToScene(w->Pane(1)->plotArea())).boundingRect();
        const QRgb red = w->CurvePen("TBak").color().rgb() & 0xffffff;
        int solid = 0, dashed = 0;
        for (int y = 0; y < plot.top() - 2; ++y) {
            // Runs of the colour along the row.
            std::vector<int> runs;
            int run = 0;
            for (int x = 0; x < image.width(); ++x) {
                if ((image.pixel(x, y) & 0xffffff) == red) {
                    ++run;
                } else if (run) {
                    runs.push_back(run);
                    run = 0;
                }
            }
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (runs[i] >= 10) ++solid;
                if (i + 2 < runs.size() && runs[i] < 8 && runs[i + 1] < 8 && runs[i + 2] < 8)
                    ++dashed;
            }
        }
        QVERIFY(solid > 0);
        QVERIFY(dashed > 0);
    }
    delete w;

    // Beside the main window: on its right where there is room, else on its left.
    {
        ChartWindow right(nullptr, &main);
        right.resize(800, 600);
        right.show();
        QVERIFY(QTest::qWaitForWindowExposed(&right));
        QVERIFY(right.geometry().left() > main.geometry().right());
    }
    main.setGeometry(screen.right() - 600, 40, 500, 400);
    ChartWindow left(&profile, &main);
    left.resize(800, 600);
    left.show();
    QVERIFY(QTest::qWaitForWindowExposed(&left));
    QVERIFY(left.geometry().right() < main.geometry().left());
}

void ChartWindowTest::LegendTogglesACurve() {
    History h;
    Ticks(h, 100);
    ChartWindow w(nullptr);
    w.ShowLive(&h);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLineSeries* tdef = nullptr;
    for (QAbstractSeries* s : w.Pane(0)->series())
        if (s->name() == "TDef" && !tdef) tdef = qobject_cast<QLineSeries*>(s);
    QVERIFY(tdef);
    QLegendMarker* marker = w.Pane(0)->legend()->markers(tdef).first();
    QVERIFY(marker->isVisible());
    QCOMPARE(w.DrawnLines("TDef").size(), std::size_t(1));
    emit marker->clicked();
    QVERIFY(!w.CurveVisible("TDef"));
    QVERIFY(w.DrawnLines("TDef").empty());
    QVERIFY(!w.DrawnLines("TBak").empty());  // only that one
    QVERIFY(marker->isVisible());            // the entry stays, to show it again
    emit marker->clicked();
    QVERIFY(w.CurveVisible("TDef"));
    QCOMPARE(w.DrawnLines("TDef").size(), std::size_t(1));
    QCOMPARE(w.DrawnLines("TDef")[0].size(), w.Points("TDef"));
}

void ChartWindowTest::PngAndExportOfWhatIsShown() {
    QTemporaryDir dir;
    History h;
    Ticks(h, 2000);
    ChartWindow w(nullptr);
    w.ShowLive(&h);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.ViewButton(900), Qt::LeftButton);
    const QString png = dir.filePath("chart.png");
    QVERIFY(w.SavePng(png));
    QImage image(png);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 300 && image.height() > 200);
    // The curves are in the picture: TBak's colour along its plot area (with its threshold,
    // of the same colour, hidden first).
    w.SetCurveVisible("Макс. TBak", false);
    QVERIFY(w.SavePng(png));
    image.load(png);
    QGraphicsView* view = w.findChildren<QGraphicsView*>().at(1);  // the tank's pane
    QChart* chart = w.Pane(1);
    const QRect plot = view->mapFromScene(chart->mapToScene(chart->plotArea()))
                           .boundingRect()
                           .translated(view->viewport()->mapTo(view->parentWidget(), QPoint(0, 0)));
    const QRgb tbak = w.CurvePen("TBak").color().rgb() & 0xffffff;
    int columns = 0;
    for (int x = plot.left() + 1; x < plot.right(); ++x) {
        bool any = false;
        for (int y = plot.top(); y <= plot.bottom() && !any; ++y)
            any = (image.pixel(x, y) & 0xffffff) == tbak;
        columns += any;
    }
    QVERIFY2(columns > plot.width() * 9 / 10, qPrintable(QString::number(columns)));
    // Hidden, it is not.
    w.SetCurveVisible("TBak", false);
    QVERIFY(w.SavePng(png));
    image.load(png);
    for (int x = plot.left() + 1; x < plot.right(); ++x)
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            QVERIFY((image.pixel(x, y) & 0xffffff) != tbak);
    w.SetCurveVisible("TBak", true);
    QString error;
    const QString csv = dir.filePath("shown.csv");
    QVERIFY2(w.ExportShown(csv, error), qPrintable(error));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("\xEF\xBB\xBF"
                                       "Clock,TBak,PBak,TDef,TCol,PowBak,PowCol\r"));
    // The samples within the last 15 minutes: 900 / 1.1, plus the header and the empty tail.
    QVERIFY(std::abs(int(lines.size()) - 2 - 819) <= 1);
    QVERIFY2(w.ExportShown(dir.filePath("shown.xlsx"), error), qPrintable(error));
    QVERIFY(QFileInfo(dir.filePath("shown.xlsx")).size() > 1000);
}

void ChartWindowTest::ALogOfEachLevelAsTheSameChart() {
    QTemporaryDir dir;
    const std::time_t start = 1798000000;
    for (int level : {0, 1, 2}) {
        const QString path = dir.filePath(QString("run%1.txt").arg(level));
        WriteLog(path, LogText(level, start, start + 110, 100) +
                           LogText(level, start + 1000, start + 1000 + 220, 200, 50));
        ChartWindow w(nullptr);
        QString error;
        QVERIFY2(w.OpenLog(path, 2, &error), qPrintable(error));
        QCOMPARE(w.windowTitle(), QString("KR52 — run%1.txt").arg(level));
        QCOMPARE(w.NoteText(), QString("прогон 2 из 2"));
        QCOMPARE(w.Span(), 0.0);
        QCOMPARE(w.Points("TBak"), 197);
        QCOMPARE(w.Stretches("TBak"), 2);  // ticks 50..52 missing
        // Level 0 has no powers: absent, not zero.
        QCOMPARE(w.Points("PowBak") > 0, level > 0);
        QCOMPARE(w.Points("PowCol"), level ? 197 : 0);  // 0 and 100 in turn: every point
        QCOMPARE(w.ViewStart(), double(start + 1000));
        QCOMPARE(w.ViewEnd(), start + 1000 + 199 * 1.1);
        QCOMPARE(w.ReadoutAt(start + 1000 + 1.1).contains("TBak 80.02"), true);
        QCOMPARE(w.ReadoutAt(start + 1000).contains("PowBak"), level > 0);
        // No parameter summary: the thresholds are unknown, not 0.
        for (const char* limit : {"Макс. TBak", "Макс. TDef", "Макс. TCol"})
            QCOMPARE(w.Points(limit), 0);
        QVERIFY(w.EdgeMarks(0).isEmpty() && w.EdgeMarks(1).isEmpty());
        QVERIFY(!w.OpenLog(path, 3, &error));
        QVERIFY(error.contains("прогона 3 нет"));
        QCOMPARE(w.Points("TBak"), 197);  // what it showed stays
    }
    // Without a run number the runs are offered by their start lines, counted from 1.
    const QString path = dir.filePath("run1.txt");
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(ask);
        offered = ask->comboBoxItems();
        ask->setTextValue(offered.value(0));
        ask->accept();
    });
    ChartWindow w(nullptr);
    QString error;
    QVERIFY2(w.OpenLog(path, 0, &error), qPrintable(error));
    QCOMPARE(offered.size(), 2);
    QVERIFY(offered[0].startsWith("1: Start: "));
    QVERIFY(offered[1].startsWith("2: Start: "));
    QCOMPARE(w.Points("TBak"), 100);
    QCOMPARE(w.NoteText(), QString("прогон 1 из 2"));
}

void ChartWindowTest::DamagedAndHaltedLogsSayWhatTheyAre() {
    QTemporaryDir dir;
    const std::time_t start = 1798000000;
    const QString path = dir.filePath("halted.txt");
    std::string s = LogText(1, start, start + 3600, 100);
    s.insert(s.find("\n2\t") + 1, "2\tbroken\n\x01\x02\x03\n");
    WriteLog(path, s);
    ChartWindow w(nullptr);
    QString error;
    QVERIFY2(w.OpenLog(path, 0, &error), qPrintable(error));
    QVERIFY(w.NoteText().contains("время приблизительно"));
    QVERIFY(w.NoteText().contains("стоп: "));
    QVERIFY(w.NoteText().contains("пропущено строк: 2"));
    QCOMPARE(w.Points("TBak"), 100);
    // Not a log at all, and no file.
    const QString junk = dir.filePath("junk.bin");
    std::ofstream(junk.toStdString(), std::ios::binary) << std::string("\0\xff\n\n", 4);
    QVERIFY(!w.OpenLog(junk, 0, &error));
    QVERIFY(error.contains("нет ни одного прогона"));
    QVERIFY(!w.OpenLog(dir.filePath("none.txt"), 0, &error));
    QVERIFY(error.contains("none.txt"));
    QCOMPARE(w.windowTitle(), QString("KR52 — halted.txt"));
}

// kr52 --view draws the setpoint of the log's PID columns: the one the regulator worked with
// (78.40 while the field said 78.50 from the summary), and nothing while the loop was off.
void ChartWindowTest::ALogsSetpointIsTheRegulatorsWithAGapWhileOff() {
    QTemporaryDir dir;
    const std::time_t start = 1798000000;
    ModeParams mp;
    mp.SlivMode = 2;
    mp.dSlivParam = 78.5;
    std::string s = LogStartLine(start) + FormatParamsSummary(mp, 2) + LogHeader(2);
    const BrezLog brez{};
    for (int t = 1; t <= 30; ++t) {
        const bool on = t <= 10 || t > 20;  // the draw-off off from tick 11 to 20
        const PidLog clap = on ? PidLog{78.25, 78.4, 0.15, 7.5, 1, 0, 8.5} : PidLog{};
        s += LogRecord(2, t, 84, 1580, 78.25, 78.5, 40, 0, PidLog{}, clap, brez);
    }
    s += LogStopLine(start + 33);
    const QString path = dir.filePath("setpoint.txt");
    WriteLog(path, s);
    ChartWindow w(nullptr);
    QString error;
    QVERIFY2(w.OpenLog(path, 1, &error), qPrintable(error));
    const auto sp = w.CurveData("Уставка TDef");
    QCOMPARE(sp.size(), std::size_t(2));
    for (const QPolygonF& l : sp)
        for (const QPointF& p : l) QCOMPARE(p.y(), 78.4);
    QCOMPARE(sp[0].first().x(), double(start));
    QVERIFY(sp[0].last().x() <= start + 10 * 1.1 + 0.01);  // up to the first tick off
    QCOMPARE(sp[1].first().x(), start + 20 * 1.1);
    QVERIFY(w.Points("Макс. TDef") > 0);     // the summary's thresholds
    QCOMPARE(w.Points("Уставка TBak"), 0);   // the heater regulated nothing
    QCOMPARE(w.Points("PowBak (блок)"), 0);  // a log has no powers read back
}

void ChartWindowTest::RemembersItsSize() {
    MemoryProfileStore profile;
    {
        ChartWindow w(&profile);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(777, 555);
        w.close();
    }
    ChartWindow again(&profile);
    QCOMPARE(again.size(), QSize(777, 555));
}

// The units are a setting of the sensors: shown inside the window's fields (a mode's parameter in
// the unit of what it regulates), as the chart's axis titles, and edited in the port dialog.
void ChartWindowTest::UnitsFromTheSensorSettings() {
    MemoryProfileStore profile;
    SensUnits units;
    units.TUnit = "K";
    units.PBakUnit = "Па";
    units.PBakDispUnit = "гПа";
    QVERIFY(SaveSensUnits(profile, units));
    RS232 port(profile, SimulatedColumn());
    port.bSaveDisabled = true;
    Kr52hrd hrd(&port);
    MainDlg dlg(profile, &hrd);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const auto unit = [&](int id) { return UnitSuffix(qobject_cast<QLineEdit*>(dlg.Control(id))); };
    QCOMPARE(unit(IDC_CUR_PBAK), QString("гПа"));
    QCOMPARE(unit(IDC_CUR_TDEF), QString("K"));
    QCOMPARE(unit(IDC_BAK_TMAX), QString("K"));
    QCOMPARE(dlg.Control(IDC_CUR_PBAK)->toolTip(), QString("гПа"));
    QCOMPARE(unit(IDC_BAK_PARAM), QString());  // mode 0: no parameter
    const struct {
        int mode;
        const char* unit;
    } modes[] = {{1, "%"}, {2, "Па"}, {3, "K"}};
    for (const auto& m : modes) {
        qobject_cast<QComboBox*>(dlg.Control(IDC_BAK_MODE))->setCurrentIndex(m.mode);
        dlg.Ctl().OnBakModeChange();
        QCOMPARE(unit(IDC_BAK_PARAM), QString::fromUtf8(m.unit));
    }
    dlg.OnCharts();
    QCOMPARE(dlg.Charts()->AxisTitle(0), QString("K"));
    QCOMPARE(dlg.Charts()->AxisTitle(2), QString("Па"));

    // Edited in the port dialog: stored in the profile and shown at once.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(d);
        auto* edit = d->findChild<QLineEdit*>("UnitEdit1");
        QVERIFY(edit);
        QCOMPARE(edit->text(), QString("Па"));
        edit->setText(" бар ");
        d->findChild<QLineEdit*>("UnitEdit0")->clear();  // back to the default
        d->findChild<QPushButton*>("okButton")->click();
    });
    dlg.OnSetCom();
    SensUnits back;
    LoadSensUnits(profile, back);
    QCOMPARE(QString::fromStdString(back.PBakUnit), QString("бар"));
    QCOMPARE(QString::fromStdString(back.TUnit), QString("°C"));
    qobject_cast<QComboBox*>(dlg.Control(IDC_BAK_MODE))->setCurrentIndex(2);
    dlg.Ctl().OnBakModeChange();
    QCOMPARE(unit(IDC_BAK_PARAM), QString("бар"));
    QCOMPARE(dlg.Charts()->AxisTitle(2), QString("бар"));
    QCOMPARE(unit(IDC_CUR_TBAK), QString("°C"));
}

// A run program's stage changes: a line at each across every pane, the names in the upper
// pane (one that would overlap the one before steps down a row, one at the right edge stands
// left of its line).
void ChartWindowTest::StageLinesAcrossEveryPaneWithTheirNames() {
    History h;
    Ticks(h, 1000);
    h.AddMark(kT0 + 700, "головы");
    h.AddMark(kT0 + 200, "нагрев");
    h.AddMark(kT0 + 205, "стабилизация");
    h.AddMark(kT0 + 999 * 1.1, "окончание");  // at the plot's right edge
    ChartWindow w(nullptr);
    w.ShowLive(&h);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.SetSpan(0);
    const auto lines = w.StageLines();
    QCOMPARE(lines.size(), std::size_t(4));
    const struct {
        const char* text;
        double t;
        int row;
        bool left;
    } want[] = {{"нагрев", kT0 + 200, 0, false},
                {"стабилизация", kT0 + 205, 1, false},
                {"головы", kT0 + 700, 0, false},
                {"окончание", kT0 + 999 * 1.1, 0, true}};
    const QRectF plot0 = w.Pane(0)->plotArea();
    const double span = w.ViewEnd() - w.ViewStart();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i].text, QString(want[i].text));
        QCOMPARE(lines[i].row, want[i].row);
        QCOMPARE(lines[i].bLeft, want[i].left);
        const double x = plot0.left() + (want[i].t - w.ViewStart()) / span * plot0.width();
        QVERIFY2(std::fabs(lines[i].x - x) <= 0.5, want[i].text);
    }
    // On screen: the line's colour down each pane at the marks, none halfway between them.
    const auto views = w.findChildren<QGraphicsView*>();
    QCOMPARE(views.size(), 4);
    const QRgb colour = chart::kStageColour.rgb() & 0xffffff;
    const auto inkDown = [&](int pane, double x) {
        QGraphicsView* view = views[pane];
        const QImage image = view->viewport()->grab().toImage();
        QChart* chart = w.Pane(pane);
        const QRectF plot = chart->plotArea();
        int ink = 0, rows = 0;
        for (double y = plot.top() + 40; y < plot.bottom() - 1; ++y, ++rows) {
            const QPoint at = view->mapFromScene(chart->mapToScene(QPointF(x, y)));
            ink += (image.pixel(at) & 0xffffff) == colour;
        }
        return rows > 0 ? double(ink) / rows : 0.0;
    };
    for (int pane = 0; pane < 4; ++pane) {
        QVERIFY2(inkDown(pane, lines[2].x) > 0.3, qPrintable(QString::number(pane)));
        QCOMPARE(inkDown(pane, (lines[1].x + lines[2].x) / 2), 0.0);
    }
}

QTEST_MAIN(ChartWindowTest)
#include "ChartWindowTest.moc"
