#include "ui/ChartWindow.h"

#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <ranges>

#include "settings/CNumber.h"
#include "settings/ProfileStore.h"
#include "trend/Export.h"
#include "ui/AboutBox.h"
#include "ui/CoreTexts.h"
#include "ui/chart/ChartLayout.h"
#include "ui/chart/Curve.h"
#include "ui/chart/PlotLayer.h"
#include "ui/chart/Scale.h"
#include "ui/chart/ScaleStrip.h"
#include "ui/chart/TimeAxisLabels.h"
#include "ui/chart/TrendView.h"

using namespace chart;

namespace {

const char* const kSection = "Chart";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The curves' names as the legend shows them (the names themselves are the curves' keys).
[[maybe_unused]] const char* const kCurveNames[] = {
    QT_TRANSLATE_NOOP("ChartWindow", "Макс. TBak"),
    QT_TRANSLATE_NOOP("ChartWindow", "Макс. TDef"),
    QT_TRANSLATE_NOOP("ChartWindow", "Макс. TCol"),
    QT_TRANSLATE_NOOP("ChartWindow", "Уставка TBak"),
    QT_TRANSLATE_NOOP("ChartWindow", "Уставка TDef"),
    QT_TRANSLATE_NOOP("ChartWindow", "Уставка TCol"),
    QT_TRANSLATE_NOOP("ChartWindow", "Уставка TCol − TDef"),
    QT_TRANSLATE_NOOP("ChartWindow", "Уставка PBak"),
    QT_TRANSLATE_NOOP("ChartWindow", "PowBak (блок)"),
    QT_TRANSLATE_NOOP("ChartWindow", "PowCol (блок)"),
};

QPen Pen(const char* colour, Qt::PenStyle style = Qt::SolidLine, qreal width = 1.0) {
    QPen p{QColor(colour)};
    p.setWidthF(width);
    p.setStyle(style);
    return p;
}

double Now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// The clock's round steps for the time grid, in seconds: at least `least` apart.
double TimeStep(double least) {
    static const double kSteps[] = {5,    10,   15,   30,    60,    120,   300,   600,    900,
                                    1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
    for (double s : kSteps)
        if (s >= least) return s;
    return std::ceil(least / 604800) * 604800;
}

// A step of 1, 2 or 5 × 10^k, not finer than `finest`, that puts the nearest to `count` grid
// lines across `span`.
double NiceStep(double span, int count, double finest) {
    const double raw = span / count;
    if (!(raw > finest)) return finest;
    const double unit = std::pow(10.0, std::floor(std::log10(raw)));
    double best = 10 * unit;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        const double step = std::max(m * unit, finest);
        if (std::fabs(span / step - count) < std::fabs(span / best - count)) best = step;
    }
    return best;
}

}  // namespace

void ChartWindow::Sink::OnTickRecord(const TickRecord&) {
    if (w->isVisible() && w->NeedsRedraw()) w->ScheduleRefresh(true);
}

// While following, a tick that moves the view by less than a pixel and changes nothing else
// waits for the next: a day on "Всё" is redrawn about once a minute, a quarter of an hour at
// every tick. A range the user chose is redrawn when a tick lands inside it.
bool ChartWindow::NeedsRedraw() const {
    const History& h = *history_;
    if (h.Size() == drawnSamples_ && h.Params().size() == drawnParams_ &&
        h.Stretches() == drawnStretches_)
        return false;
    if (!bFollow_) return h.LastTime() >= t0_ && drawnEnd_ <= t1_;
    const double pixels = std::max(100.0, charts_[0]->plotArea().width());
    const double perPixel = (t1_ - t0_) / pixels;
    return h.Params().size() != drawnParams_ || h.Stretches() != drawnStretches_ ||
           h.LastTime() - drawnEnd_ >= perPixel;
}

ChartWindow::ChartWindow(ProfileStore* profile, QWidget* parent)
    : QWidget(parent, Qt::Window),
      profile_(profile),
      margin_{kLeft, kRight},
      scales_(std::make_unique<Scale[]>(kRightScale + 1)) {
    sink_.w = this;
    if (profile_) LoadSensUnits(*profile_, units_);
    history_ = &logHistory_;
    setWindowTitle(tr("KR52 — графики"));
    setWindowIcon(Kr52Icon());
    Build();
    int w = 1000, h = 720;
    if (profile_) {
        w = std::clamp(profile_->GetProfileInt(kSection, "iWidth", w), 400, 10000);
        h = std::clamp(profile_->GetProfileInt(kSection, "iHeight", h), 300, 10000);
    }
    resize(w, h);
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::Build() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->addLayout(BuildBar());
    top->addWidget(BuildPanes(), 1);
    readout_ = new QLabel(QStringLiteral(" "));
    top->addWidget(readout_);
    AddCurves();
    SetSpan(900);
}

// The span buttons, the note and the file buttons above the panes.
QHBoxLayout* ChartWindow::BuildBar() {
    auto* bar = new QHBoxLayout;
    spanGroup_ = new QButtonGroup(this);
    spanGroup_->setExclusive(true);
    const std::pair<const char*, int> spans[] = {{QT_TR_NOOP("15 мин"), 900},
                                                 {QT_TR_NOOP("1 ч"), 3600},
                                                 {QT_TR_NOOP("4 ч"), 14400},
                                                 {QT_TR_NOOP("Всё"), 0}};
    for (const auto& [text, seconds] : spans) {
        auto* b = new QPushButton(tr(text));
        b->setCheckable(true);
        b->setProperty("span", seconds);
        spanGroup_->addButton(b);
        bar->addWidget(b);
        const double s = seconds;
        connect(b, &QPushButton::clicked, this, [this, s] { SetSpan(s); });
    }
    bar->addSpacing(12);
    note_ = new QLabel;
    note_->setStyleSheet(QStringLiteral("color: #a00000"));
    bar->addWidget(note_);
    bar->addStretch(1);
    auto* open = new QPushButton(tr("Открыть журнал..."));
    auto* png = new QPushButton(tr("Сохранить PNG..."));
    auto* exp = new QPushButton(tr("Экспорт..."));
    connect(open, &QPushButton::clicked, this, &ChartWindow::OnOpenLog);
    connect(png, &QPushButton::clicked, this, &ChartWindow::OnSavePng);
    connect(exp, &QPushButton::clicked, this, &ChartWindow::OnExport);
    bar->addWidget(open);
    bar->addWidget(png);
    bar->addWidget(exp);
    return bar;
}

// The four panes with their plot layers, value strips and the clock's labels under the last.
QWidget* ChartWindow::BuildPanes() {
    panes_ = new QWidget;
    auto* col = new QVBoxLayout(panes_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const QString titles[kPanes] = {CoreText(units_.TUnit), CoreText(units_.TUnit),
                                    CoreText(units_.PBakUnit), QStringLiteral("%")};
    for (int i = 0; i < kPanes; ++i) {
        auto* chart = new QChart;
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->legend()->setAlignment(Qt::AlignTop);
        chart->legend()->setShowToolTips(true);
        // A legend entry shows its line: solid, dashed or dotted as the curve is drawn.
        chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
        chart->legend()->detachFromChart();
        // The chart's axes only carry the theme's pens and fonts and the legend series: the
        // plot layer draws the grid and the axis lines, the strips the labels.
        auto* x = new QValueAxis;
        x->setRange(0, 1);
        chart->addAxis(x, Qt::AlignBottom);
        x->setVisible(false);
        auto* y = new QValueAxis;
        y->setRange(0, 1);
        chart->addAxis(y, Qt::AlignLeft);
        y->setVisible(false);
        auto* view = new TrendView(chart, this, i == kPanes - 1 ? kBottom : kPaneBottom);
        col->addWidget(view, i == 0 ? 2 : 1);
        charts_.push_back(chart);
        views_.push_back(view);
        chart->setBackgroundRoundness(0);
        plots_.push_back(new PlotLayer(this, i, chart, view->viewport()));
        strips_.push_back(new ScaleStrip(view->viewport(), chart, y, titles[i], false));
        if (i == kPanes - 1)
            timeLabels_ = new TimeAxisLabels(view->viewport(), chart, x->labelsFont(),
                                             x->labelsBrush().color());
        connect(chart, &QChart::plotAreaChanged, this, [this, i] { FitLayers(i); });
    }
    auto* right = new QValueAxis;
    right->setRange(0, 1);
    charts_[0]->addAxis(right, Qt::AlignRight);
    right->setVisible(false);
    strips_.push_back(new ScaleStrip(views_[0]->viewport(), charts_[0], right,
                                     QStringLiteral("TCol − TDef"), true));
    scales_[kPanes - 1] = Scale{0, 105, 25, 0, true};
    return panes_;
}

// Every curve, its pane, pen and legend entry, in drawing order.
void ChartWindow::AddCurves() {
    QAbstractAxis* right = nullptr;
    for (QAbstractAxis* a : charts_[0]->axes(Qt::Vertical))
        if (a->alignment() == Qt::AlignRight) right = a;
    auto add = [this, right](const char* name, Curve::Kind kind, int pane, int channel, QPen pen,
                             bool bRight = false) -> Curve* {
        auto c = std::make_unique<Curve>();
        c->name = QString::fromUtf8(name);
        c->kind = kind;
        c->pane = pane;
        c->channel = channel;
        c->pen = pen;
        c->bRight = bRight;
        c->chart = charts_[std::size_t(pane)];
        c->scale = &scales_[bRight ? kRightScale : std::size_t(pane)];
        QAbstractAxis* y = bRight ? right : c->chart->axes(Qt::Vertical).first();
        if (kind != Curve::Shade) {
            c->legend = new QLineSeries;
            c->legend->setName(tr(name));  // the name stays the curve's key
            c->legend->setPen(pen);
            c->chart->addSeries(c->legend);
            c->legend->attachAxis(c->chart->axes(Qt::Horizontal).first());
            c->legend->attachAxis(y);
            Curve* curve = c.get();
            for (QLegendMarker* m : c->chart->legend()->markers(c->legend)) {
                m->setVisible(false);
                connect(m, &QLegendMarker::clicked, this,
                        [this, curve] { SetCurveVisible(curve->name, !curve->bVisible); });
            }
        }
        curves_.push_back(std::move(c));
        return curves_.back().get();
    };
    using P = const TrendParams&;
    // Upper pane: the column's temperatures with their thresholds, setpoints and red lamps, and
    // in draw-off mode 4 their difference on the right; then the tank's temperature, its
    // pressure, and the powers. A setpoint is the one its regulator steps with (none while the
    // loop does not regulate); the fields' texts take effect only when the loop is reset.
    Curve* tdef = add("TDef", Curve::Data, 0, kTDef, Pen("#1f77b4"));
    Curve* tcol = add("TCol", Curve::Data, 0, kTCol, Pen("#2ca02c"));
    add("Макс. TDef", Curve::Param, 0, -1, Pen("#1f77b4", Qt::DashLine))->value =
        [](P p, double& v) { return v = p.dSlivTDefMax, p.bLimits; };
    add("Макс. TCol", Curve::Param, 0, -1, Pen("#2ca02c", Qt::DashLine))->value =
        [](P p, double& v) { return v = p.dSlivTColMax, p.bLimits; };
    add("Уставка TDef", Curve::Param, 0, -1, Pen("#1f77b4", Qt::DotLine))->value =
        [](P p, double& v) { return v = p.dSlivSeVal, p.bSlivPidStep && p.SlivMode == 2; };
    add("Уставка TCol", Curve::Param, 0, -1, Pen("#2ca02c", Qt::DotLine))->value =
        [](P p, double& v) { return v = p.dSlivSeVal, p.bSlivPidStep && p.SlivMode == 3; };
    add("TCol − TDef", Curve::Data, 0, kTDiff, Pen("#9467bd"), true);
    add("Уставка TCol − TDef", Curve::Param, 0, -1, Pen("#9467bd", Qt::DotLine), true)->value =
        [](P p, double& v) { return v = p.dSlivSeVal, p.bSlivPidStep && p.SlivMode == 4; };
    Curve* tbak = add("TBak", Curve::Data, 1, kTBak, Pen("#d62728"));
    add("Макс. TBak", Curve::Param, 1, -1, Pen("#d62728", Qt::DashLine))->value =
        [](P p, double& v) { return v = p.dBakTMax, p.bLimits; };
    add("Уставка TBak", Curve::Param, 1, -1, Pen("#d62728", Qt::DotLine))->value =
        [](P p, double& v) { return v = p.dBakSeVal, p.bBakPidStep && p.BakMode == 3; };
    add("PBak", Curve::Data, 2, kPBak, Pen("#8c564b"));
    add("Уставка PBak", Curve::Param, 2, -1, Pen("#8c564b", Qt::DotLine))->value =
        [](P p, double& v) { return v = p.dBakSeVal, p.bBakPidStep && p.BakMode == 2; };
    // What the box reports its channels drive, broad; what the loops commanded, thin on top.
    add("PowBak (блок)", Curve::Data, 3, kPowBakRead, Pen("#ff7f0e", Qt::SolidLine, 3));
    add("PowCol (блок)", Curve::Data, 3, kPowColRead, Pen("#17becf", Qt::SolidLine, 3));
    add("PowBak", Curve::Data, 3, kPowBak, Pen("#a04a00"));
    add("PowCol", Curve::Data, 3, kPowCol, Pen("#0b6e78"));
    for (Curve* c : curves_ | std::views::transform([](auto& u) { return u.get(); }))
        c->bLimit = c->kind == Curve::Param && c->pen.style() == Qt::DashLine;
    const std::pair<Curve*, int TrendParams::*> shades[] = {{tbak, &TrendParams::LampTBak},
                                                            {tdef, &TrendParams::LampTDef},
                                                            {tcol, &TrendParams::LampTCol}};
    for (const auto& [curve, lamp] : shades) {
        Curve* s = add("", Curve::Shade, curve->pane, curve->channel, QPen(Qt::NoPen));
        s->data = curve;
        s->lamp = lamp;
        s->value = [lamp = lamp](P p, double&) { return p.*lamp == 1; };
    }
}

void ChartWindow::SetUnits(const SensUnits& units) {
    units_ = units;
    const QString titles[kPanes] = {CoreText(units_.TUnit), CoreText(units_.TUnit),
                                    CoreText(units_.PBakUnit), QStringLiteral("%")};
    for (int i = 0; i < kPanes && std::size_t(i) < strips_.size(); ++i)
        strips_[std::size_t(i)]->SetTitle(titles[i]);
}

void ChartWindow::ShowLive(const History* history) {
    history_ = history ? history : &logHistory_;
    bLog_ = false;
    setWindowTitle(tr("KR52 — графики"));
    SetSpan(900);
    UpdateNote();
}

bool ChartWindow::OpenLog(const QString& path, int run, QString* error) {
    const std::string file = path.toStdString();
    std::string why;
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    auto noRun = [&] {
        return fail(path + tr(": в файле нет ни одного прогона (строки \"Start:\")"));
    };
    if (run == 0) {
        int runs = 0;
        if (!CountLogRuns(file, runs, why)) return fail(path + QStringLiteral(": ") + Q(why));
        if (runs == 0) return noRun();
        if (runs == 1) run = 1;
    }
    if (run == 0) {
        // The runs by their start lines: a reading that keeps none of the records.
        LogFile frames;
        LogReadOptions frameOnly;
        frameOnly.bKeepRecords = false;
        if (!ReadLog(file, frames, why, frameOnly))
            return fail(path + QStringLiteral(": ") + Q(why));
        if (frames.Runs.empty()) return noRun();
        QStringList items;
        for (std::size_t i = 0; i < frames.Runs.size(); ++i)
            items << QStringLiteral("%1: %2").arg(i + 1).arg(Q(frames.Runs[i].StartText));
        bool ok = false;
        const QString item = QInputDialog::getItem(this, tr("KR52 — прогоны"),
                                                   tr("Прогон журнала:"), items, 0, false, &ok);
        if (!ok) {
            if (error) error->clear();
            return false;
        }
        run = int(items.indexOf(item)) + 1;
    }
    // The run's records go into the chart's history as they are read, and nothing else is kept
    // of them; what is shown stays until the new history is whole.
    History history;
    RunHistoryFeed feed(history, QFileInfo(path).size());
    LogReadOptions options;
    options.bKeepRecords = false;
    options.OnRecord = [&](std::size_t at, const LogRun& r, int tick, const double* values) {
        if (at + 1 == std::size_t(run)) feed.Add(r, tick, values);
    };
    LogFile log;
    if (!ReadLog(file, log, why, options)) return fail(path + QStringLiteral(": ") + Q(why));
    if (log.Runs.empty()) return noRun();
    if (run < 1 || run > int(log.Runs.size()))
        return fail(
            tr("%1: прогона %2 нет (прогонов: %3)").arg(path).arg(run).arg(log.Runs.size()));
    feed.Finish(log.Runs[std::size_t(run - 1)]);
    run_ = std::move(log.Runs[std::size_t(run - 1)]);
    iRunCount_ = int(log.Runs.size());
    iRun_ = run;
    iSkipped_ = log.iSkipped;
    logHistory_ = std::move(history);
    history_ = &logHistory_;
    bLog_ = true;
    setWindowTitle(QStringLiteral("KR52 — ") + QFileInfo(path).fileName());
    SetSpan(0);
    UpdateNote();
    return true;
}

void ChartWindow::UpdateNote() {
    QStringList parts;
    if (bLog_) {
        if (iRunCount_ > 1) parts << tr("прогон %1 из %2").arg(iRun_).arg(iRunCount_);
        if (run_.Approximate())
            parts << tr("время приблизительно (%1)")
                         .arg(Q(run_.StopText).replace(QStringLiteral("Stop:"), tr("стоп:")));
        if (iSkipped_) parts << tr("пропущено строк: %1").arg(iSkipped_);
    }
    note_->setText(parts.join(QStringLiteral("; ")));
}

QString ChartWindow::NoteText() const { return note_->text(); }

void ChartWindow::FitLayers(int pane) {
    if (std::size_t(pane) >= plots_.size()) return;
    QChart* chart = charts_[std::size_t(pane)];
    QGraphicsView* view = views_[std::size_t(pane)];
    const QPoint at = view->mapFromScene(chart->mapToScene(QPointF(0, 0)));
    const QRectF plot = chart->plotArea();
    plots_[std::size_t(pane)]->Fit(plot, at);
    // The chart's background ends about 9 pixels inside the view.
    const int below = (pane == kPanes - 1 ? kBottom : kPaneBottom) - 9;
    if (std::size_t(pane) < strips_.size())
        strips_[std::size_t(pane)]->Fit(plot.translated(at), below, margin_[0]);
    if (pane == 0 && strips_.size() > kRightScale)
        strips_[kRightScale]->Fit(plot.translated(at), below, margin_[1]);
    if (pane == kPanes - 1 && timeLabels_) timeLabels_->Fit(plot.translated(at).toRect());
}

// The margins follow the widest labels (all panes share them, so that their times line up); a
// few pixels of slack keep them from moving with every new range.
void ChartWindow::Relayout() {
    int need[2] = {kLeft, kRight};
    for (std::size_t i = 0; i < strips_.size(); ++i) {
        int& n = need[i == kRightScale ? 1 : 0];
        n = std::max(n, strips_[i]->Needed());
    }
    bool changed = false;
    for (int k = 0; k < 2; ++k)
        if (need[k] > margin_[k] || need[k] < margin_[k] - 12) {
            margin_[k] = need[k];
            changed = true;
        }
    if (!changed) return;
    for (TrendView* v : views_)
        if (v->isVisible()) v->Layout();  // a hidden one is laid out when it shows
}

std::vector<ChartWindow::EdgeMark> ChartWindow::Marks(int pane) const {
    std::vector<EdgeMark> out;
    if (std::size_t(pane) >= plots_.size()) return out;
    const QRectF plot = plots_[std::size_t(pane)]->Plot();
    for (const auto& c : curves_) {
        if (c->pane != pane || !c->bLimit || !c->Drawn()) continue;
        const double sx = plot.width() / std::max(t1_ - t0_, 1e-9);
        // One mark at the right end of each run of the same value outside the range.
        for (const QPolygonF& seg : c->segs) {
            for (qsizetype i = 0; i < seg.size(); ++i) {
                const double v = seg[i].y();
                if (i + 1 < seg.size() && seg[i + 1].y() == v) continue;
                if (v >= c->scale->a && v <= c->scale->b) continue;
                const bool top = v > c->scale->b;
                const double x = plot.left() + (seg[i].x() - t0_) * sx - 2;
                out.push_back(
                    {QPointF(std::clamp(x, plot.left() + 60, plot.right() - 2),
                             top ? plot.top() : plot.bottom()),
                     top,
                     QStringLiteral("%1 %2 %3")
                         .arg(top ? QStringLiteral("▲") : QStringLiteral("▼"),
                              c->legend ? c->legend->name() : c->name, QString::number(v, 'f', 2)),
                     c->pen.color()});
            }
        }
    }
    // Marks on the same edge that would overlap stand side by side, leftwards.
    const QFontMetrics fm(font());
    for (std::size_t i = 1; i < out.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (out[j].bTop == out[i].bTop &&
                std::fabs(out[j].at.x() - out[i].at.x()) < fm.horizontalAdvance(out[i].text) + 12 &&
                out[i].at.x() <= out[j].at.x())
                out[i].at.setX(out[j].at.x() - fm.horizontalAdvance(out[j].text) - 12);
    return out;
}

std::vector<ChartWindow::StageLine> ChartWindow::StageLines() const {
    std::vector<StageLine> out;
    if (plots_.empty() || !(t1_ > t0_)) return out;
    const QRectF plot = plots_[0]->Plot();
    const double sx = plot.width() / (t1_ - t0_);
    std::vector<TrendMark> marks = history_->Marks();
    std::stable_sort(marks.begin(), marks.end(),
                     [](const TrendMark& a, const TrendMark& b) { return a.t < b.t; });
    const QFontMetrics fm(font());
    std::vector<double> rowEnds;  // where each row's last name ends
    for (const TrendMark& m : marks) {
        if (m.t < t0_ || m.t > t1_) continue;
        const double x = std::round(plot.left() + (m.t - t0_) * sx);
        const QString text = Q(m.Text);
        const int width = fm.horizontalAdvance(text) + 2;
        const bool left = x + 3 + width > plot.right() && x - 3 - width >= plot.left();
        const double from = left ? x - 3 - width : x;
        int row = 0;
        while (std::size_t(row) < rowEnds.size() && rowEnds[std::size_t(row)] > from) ++row;
        if (std::size_t(row) == rowEnds.size()) rowEnds.push_back(-INFINITY);
        rowEnds[std::size_t(row)] = (left ? x : x + 3 + width) + 6;
        out.push_back({x, text, row, left});
    }
    return out;
}

QStringList ChartWindow::EdgeMarks(int pane) const {
    QStringList out;
    for (const EdgeMark& m : Marks(pane)) out << m.text;
    return out;
}

QString ChartWindow::AxisTitle(int axis) const {
    return std::size_t(axis) < strips_.size() ? strips_[std::size_t(axis)]->Title() : QString();
}

QStringList ChartWindow::AxisLabels(int axis) const {
    return std::size_t(axis) < strips_.size() && strips_[std::size_t(axis)]->Shown().shown
               ? strips_[std::size_t(axis)]->Shown().Labels()
               : QStringList();
}

std::vector<double> ChartWindow::TimeTicks() const { return timeTicks_; }

QStringList ChartWindow::TimeLabels() const { return timeLabels_->Texts(); }

void ChartWindow::ScheduleRefresh(bool byTick) {
    if (!byTick) bPendingRefit_ = true;
    if (bRefreshPending_) return;
    bRefreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        bRefreshPending_ = false;
        const bool refit = bPendingRefit_;
        bPendingRefit_ = false;
        Draw(refit);
    });
}

void ChartWindow::SetSpan(double seconds) {
    span_ = std::max(0.0, seconds);
    bFollow_ = true;
    for (QAbstractButton* b : spanGroup_->buttons())
        if (b->property("span").toDouble() == span_) b->setChecked(true);
    Refresh();
}

QAbstractButton* ChartWindow::ViewButton(double seconds) const {
    for (QAbstractButton* b : spanGroup_->buttons())
        if (b->property("span").toDouble() == seconds) return b;
    return nullptr;
}

void ChartWindow::ReturnToFollowing() { SetSpan(span_); }

void ChartWindow::ZoomAt(double factor, double at) {
    double len = (t1_ - t0_) * factor;
    len = std::clamp(len, 30.0, 400.0 * 86400);
    const double f = t1_ > t0_ ? (at - t0_) / (t1_ - t0_) : 0.5;
    t0_ = at - f * len;
    t1_ = t0_ + len;
    bFollow_ = false;
    for (QAbstractButton* b : spanGroup_->buttons()) b->setChecked(false);
    Refresh();
}

void ChartWindow::PanBy(double seconds) {
    t0_ += seconds;
    t1_ += seconds;
    bFollow_ = false;
    for (QAbstractButton* b : spanGroup_->buttons()) b->setChecked(false);
    Refresh();
}

void ChartWindow::ComputeRange() {
    if (!bFollow_) return;
    const History& h = *history_;
    const double last = h.Empty() ? (bLog_ ? double(run_.StartTime) : Now()) : h.LastTime();
    if (span_ > 0) {
        t1_ = last;
        t0_ = last - span_;
    } else {
        t0_ = h.Empty() ? last - 900 : h.FirstTime();
        t1_ = last;
        if (t1_ - t0_ < 60) t1_ = t0_ + 60;
    }
}

void ChartWindow::Refresh() { Draw(true); }

void ChartWindow::Draw(bool refit) {
    ComputeRange();
    const History& h = *history_;
    drawnSamples_ = h.Size();
    drawnParams_ = h.Params().size();
    drawnMarks_ = h.Marks().size();
    drawnStretches_ = h.Stretches();
    drawnEnd_ = h.LastTime();
    const int pixels = std::max(100, int(charts_[0]->plotArea().width()));
    const auto& params = h.Params();
    const double tEnd = std::max(h.LastTime(), params.empty() ? 0 : params.back().t);
    // The parameter changes that reach into the view: from the last one at or before its start.
    const std::size_t pFirst = std::max<std::ptrdiff_t>(
        0, std::upper_bound(params.begin(), params.end(), t0_,
                            [](double t, const TrendParams& p) { return t < p.t; }) -
               params.begin() - 1);
    const std::size_t pLast =
        std::size_t(std::upper_bound(params.begin(), params.end(), t1_,
                                     [](double t, const TrendParams& p) { return t < p.t; }) -
                    params.begin());
    // The difference TCol - TDef is drawn only where draw-off mode 4 regulates it.
    bool bDiffMode = false;
    for (std::size_t i = pFirst; i < pLast; ++i) {
        const double end = i + 1 < params.size() ? params[i + 1].t : tEnd;
        if (end >= t0_ && params[i].t <= t1_ && params[i].bSlivEnable && params[i].SlivMode == 4)
            bDiffMode = true;
    }
    const ParamSpan span{pFirst, pLast, tEnd};
    // Data curves first: the shades need their points.
    TakeDataCurves(pixels, bDiffMode);
    TakeParamLines(span);
    TakeShades(pixels, span);
    UpdateAxes(refit);
    // A curve's legend entry shows while the range has something of it (hidden or not).
    for (auto& c : curves_) {
        if (!c->legend) continue;
        for (QLegendMarker* m : c->chart->legend()->markers(c->legend))
            if (m->isVisible() != (c->points > 0)) m->setVisible(c->points > 0);
    }
    for (PlotLayer* p : plots_) p->update();
}

void ChartWindow::TakeDataCurves(int pixels, bool bDiffMode) {
    const History& h = *history_;
    std::vector<std::vector<TrendPoint>> pts;
    for (auto& c : curves_) {
        if (c->kind != Curve::Data) continue;
        if (c->channel == kTDiff && !bDiffMode)
            pts.clear();
        else
            h.Query(c->channel, t0_, t1_, pixels, pts);
        std::vector<QPolygonF> segs;
        segs.reserve(pts.size());
        for (const auto& s : pts) {
            QPolygonF l(qsizetype(s.size()));
            QPointF* d = l.data();
            for (const TrendPoint& p : s) *d++ = QPointF(p.t, p.v);
            segs.push_back(std::move(l));
        }
        c->Set(std::move(segs));
    }
}

// Lines of the parameters in force: one point where a value starts and where it ends, so
// that lamps changing every tick add no points to a flat line.
void ChartWindow::TakeParamLines(const ParamSpan& span) {
    const auto& params = history_->Params();
    const std::size_t pFirst = span.first, pLast = span.last;
    const double tEnd = span.tEnd;
    for (auto& c : curves_) {
        if (c->kind != Curve::Param) continue;
        std::vector<QPolygonF> segs;
        bool open = false;
        for (std::size_t i = pFirst; i < pLast; ++i) {
            const double a = std::max(params[i].t, t0_);
            const double b = std::min(i + 1 < params.size() ? params[i + 1].t : tEnd, t1_);
            double v = 0;
            if (a > b || !c->value(params[i], v)) {
                open = false;
                continue;
            }
            if (open && segs.back().last().y() == v) {
                segs.back().last().setX(b);
                continue;
            }
            if (!open) segs.emplace_back();
            segs.back() << QPointF(a, v) << QPointF(b, v);
            open = true;
        }
        c->Set(std::move(segs));
    }
}

// Shades where a lamp was red, per pixel column: a column is shaded when its lamp was red
// in it, up to the highest value of the data curve there (where the curve has a gap, so has
// its shade). A run of such columns is one outline: however often the lamp flips, a pane
// holds at most one outline per two columns.
void ChartWindow::TakeShades(int pixels, const ParamSpan& span) {
    const auto& params = history_->Params();
    const std::size_t pFirst = span.first, pLast = span.last;
    const double tEnd = span.tEnd;
    const int columns = pixels;
    const double perColumn = (t1_ - t0_) / columns;
    const auto column = [&](double t) { return int(std::floor((t - t0_) / perColumn)); };
    std::vector<char> red(std::size_t(columns) + 1);
    std::vector<double> top(std::size_t(columns) + 1);
    for (auto& c : curves_) {
        if (c->kind != Curve::Shade) continue;
        std::fill(red.begin(), red.end(), 0);
        std::fill(top.begin(), top.end(), -INFINITY);
        bool any = false;
        const int TrendParams::*lamp = c->lamp;
        for (std::size_t i = pFirst; i < pLast; ++i) {
            if (params[i].*lamp != 1) continue;
            const double a = std::max(params[i].t, t0_);
            const double b = std::min(i + 1 < params.size() ? params[i + 1].t : tEnd, t1_);
            if (a > b) continue;
            const int to = std::min(column(b), columns - 1);
            for (int k = std::max(column(a), 0); k <= to; ++k) red[std::size_t(k)] = 1;
            any = true;
        }
        std::vector<QPolygonF> segs;
        if (any) {
            const auto raise = [&](int k, double v) {
                if (k >= 0 && k < columns && red[std::size_t(k)])
                    top[std::size_t(k)] = std::max(top[std::size_t(k)], v);
            };
            for (const QPolygonF& d : c->data->segs) {
                for (qsizetype i = 0; i < d.size(); ++i) {
                    const int k = column(d[i].x());
                    raise(k, d[i].y());
                    if (i + 1 == d.size()) break;
                    // The columns a line between two points enters, at its height there.
                    const int to = std::min(column(d[i + 1].x()), columns - 1);
                    for (int j = std::max(k + 1, 0); j <= to; ++j) {
                        const double tj = t0_ + j * perColumn;
                        const double f = (tj - d[i].x()) / (d[i + 1].x() - d[i].x());
                        raise(j, d[i].y() + f * (d[i + 1].y() - d[i].y()));
                    }
                }
            }
            // Each run as a stair outline in (time, value), from the floor (NaN) and back.
            for (int k = 0; k < columns;) {
                if (!std::isfinite(top[std::size_t(k)])) {
                    ++k;
                    continue;
                }
                QPolygonF l;
                l << QPointF(t0_ + k * perColumn, std::nan(""));
                for (; k < columns && std::isfinite(top[std::size_t(k)]); ++k)
                    l << QPointF(t0_ + k * perColumn, top[std::size_t(k)])
                      << QPointF(t0_ + (k + 1) * perColumn, top[std::size_t(k)]);
                l << QPointF(l.last().x(), std::nan(""));
                segs.push_back(std::move(l));
            }
        }
        c->Set(std::move(segs));
    }
}

void ChartWindow::UpdateAxes(bool refit) {
    const double len = t1_ - t0_;
    // The time grid at round clock times (local), a label at least about 90 pixels apart.
    const double width = std::max(100.0, charts_[0]->plotArea().width());
    // Beyond half a day the labels carry the date.
    const bool dated = len > 43200;
    const double step = TimeStep(len * (dated ? 100 : 90) / width);
    const qint64 offset = QDateTime::fromSecsSinceEpoch(qint64(t0_)).offsetFromUtc();
    const QString format = step < 60       ? QStringLiteral("HH:mm:ss")
                           : step >= 86400 ? QStringLiteral("dd.MM")
                           : dated         ? QStringLiteral("dd.MM HH:mm")
                                           : QStringLiteral("HH:mm");
    timeTicks_.clear();
    QStringList times;
    std::vector<double> at;
    if (len > 0)
        for (double t = std::ceil((t0_ + double(offset)) / step - 1e-9) * step - double(offset);
             t <= t1_ + 1e-6; t += step) {
            timeTicks_.push_back(t);
            at.push_back((t - t0_) / len);
            times
                << QDateTime::fromMSecsSinceEpoch(qint64(std::llround(t * 1000))).toString(format);
        }
    timeLabels_->Set(std::move(times), std::move(at));
    // Each value axis spans what its visible curves show, with a little room.
    for (int pane = 0; pane < kPanes - 1; ++pane) {
        for (bool right : {false, true}) {
            if (right && pane != 0) continue;
            double lo = INFINITY, hi = -INFINITY;
            bool any = false;
            for (auto& c : curves_) {
                // A cut limit far from the curves does not squash them: it is marked at the edge.
                if (c->pane != pane || c->bRight != right || c->kind == Curve::Shade ||
                    !c->bVisible || c->bLimit)
                    continue;
                for (const auto& s : c->segs)
                    for (const QPointF& p : s) {
                        lo = std::min(lo, p.y());
                        hi = std::max(hi, p.y());
                        any = true;
                    }
            }
            Scale& scale = scales_[right ? kRightScale : std::size_t(pane)];
            if (right) scale.shown = any;
            if (!any) {
                lo = 0;
                hi = right ? 10 : 100;
            }
            // Fitted to the curves when the view changes; from tick to tick the range holds
            // while they stay inside it and fill at least half of it. When it moves, it leaves
            // a little room.
            const double least = pane == 2 ? 0.05 : 0.1;
            if (!refit && lo >= scale.a && hi <= scale.b &&
                (hi - lo) >= 0.5 * (scale.b - scale.a) - 2 * least)
                continue;
            const double pad = std::max((hi - lo) * 0.1, least);
            scale.a = lo - pad;
            scale.b = hi + pad;
            // Grid lines at round values: 1, 2 or 5 × 10^k, labelled with as many decimals.
            scale.step = NiceStep(scale.b - scale.a, pane == 0 ? 6 : 4, pane == 2 ? 0.01 : 0.1);
            scale.decimals = std::max(0, int(-std::floor(std::log10(scale.step) + 1e-9)));
        }
    }
    for (std::size_t i = 0; i < strips_.size(); ++i) strips_[i]->Set(scales_[i]);
    Relayout();
}

ChartWindow::Curve* ChartWindow::Find(const QString& name) const {
    for (const auto& c : curves_)
        if (c->name == name && c->kind != Curve::Shade) return c.get();
    return nullptr;
}

int ChartWindow::Stretches(const QString& curve) const {
    const Curve* c = Find(curve);
    return c ? int(c->segs.size()) : -1;
}

int ChartWindow::Points(const QString& curve) const {
    const Curve* c = Find(curve);
    return c ? c->points : -1;
}

std::vector<QPolygonF> ChartWindow::DrawnLines(const QString& curve) const {
    const Curve* c = Find(curve);
    if (!c) return {};
    return c->Mapped(plots_[std::size_t(c->pane)]->Plot(), t0_, t1_);
}

std::vector<QPolygonF> ChartWindow::CurveData(const QString& curve) const {
    const Curve* c = Find(curve);
    return c ? c->segs : std::vector<QPolygonF>();
}

QPen ChartWindow::CurvePen(const QString& curve) const {
    const Curve* c = Find(curve);
    return c ? c->pen : QPen();
}

std::vector<QPolygonF> ChartWindow::DrawnShades(const QString& curve) const {
    std::vector<QPolygonF> out;
    for (const auto& c : curves_)
        if (c->kind == Curve::Shade && c->data->name == curve)
            for (QPolygonF& s : c->Mapped(plots_[std::size_t(c->pane)]->Plot(), t0_, t1_))
                out.push_back(std::move(s));
    return out;
}

bool ChartWindow::CurveVisible(const QString& curve) const {
    const Curve* c = Find(curve);
    return c && c->bVisible;
}

void ChartWindow::SetCurveVisible(const QString& curve, bool visible) {
    Curve* c = Find(curve);
    if (!c) return;
    c->bVisible = visible;
    // The legend entry stays, dimmed while its curve is hidden.
    for (QLegendMarker* m : c->chart->legend()->markers(c->legend)) {
        QColor label = m->labelBrush().color();
        label.setAlphaF(visible ? 1.0 : 0.35);
        m->setLabelBrush(label);
    }
    Refresh();
}

QChart* ChartWindow::Pane(int i) const { return charts_.at(std::size_t(i)); }

QString ChartWindow::ReadoutAt(double t) const {
    static const std::string kPercent = "%";
    const History& h = *history_;
    QString s = QDateTime::fromMSecsSinceEpoch(qint64(t * 1000))
                    .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (h.Empty()) return s;
    std::size_t i, end;
    h.Range(t, INFINITY, i, end);
    if (i == h.Size() || (i > 0 && t - h.Time(i - 1) < h.Time(i) - t)) --i;
    if (std::fabs(h.Time(i) - t) > 3 * kTickSeconds) return s;
    const struct {
        int channel;
        const char* name;
        const std::string& unit;
    } values[] = {{kTBak, "TBak", units_.TUnit}, {kPBak, "PBak", units_.PBakUnit},
                  {kTDef, "TDef", units_.TUnit}, {kTCol, "TCol", units_.TUnit},
                  {kPowBak, "PowBak", kPercent}, {kPowBakRead, QT_TR_NOOP("(блок)"), kPercent},
                  {kPowCol, "PowCol", kPercent}, {kPowColRead, QT_TR_NOOP("(блок)"), kPercent}};
    for (const auto& v : values) {
        if (!h.Present(v.channel)) continue;
        const double x = h.Value(i, v.channel);
        s += QStringLiteral("   %1 %2 %3")
                 .arg(tr(v.name),
                      Q(v.channel == kPowBak || v.channel == kPowCol || v.channel >= kPowBakRead
                            ? CFormat("%.0f", x)
                            : CFormat("%.2f", x)),
                      CoreText(v.unit));
    }
    return s;
}

bool ChartWindow::SavePng(const QString& path) { return panes_->grab().save(path, "PNG"); }

bool ChartWindow::ExportShown(const QString& path, QString& error) {
    std::string why;
    if (!WriteTable(path.toStdString(), TableFromHistory(*history_, t0_, t1_), why)) {
        error = Q(why);
        return false;
    }
    return true;
}

void ChartWindow::OnSavePng() {
    QString path = QFileDialog::getSaveFileName(
        this, tr("Сохранить PNG"), QStringLiteral("kr52-chart.png"), QStringLiteral("PNG (*.png)"));
    if (path.isEmpty()) return;
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    if (!SavePng(path))
        QMessageBox::warning(this, windowTitle(), tr("Не удалось записать %1").arg(path));
}

void ChartWindow::OnExport() {
    QString filter;
    const QString xlsx = tr("Книга Excel (*.xlsx)");
    const QString csv = QStringLiteral("CSV, UTF-8 (*.csv)");
    QString path =
        QFileDialog::getSaveFileName(this, tr("Экспорт"), QStringLiteral("kr52-run.xlsx"),
                                     xlsx + QStringLiteral(";;") + csv, &filter);
    if (path.isEmpty()) return;
    const QString lower = path.toLower();
    if (!lower.endsWith(QStringLiteral(".xlsx")) && !lower.endsWith(QStringLiteral(".csv")))
        path += filter == csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    QString error;
    if (!ExportShown(path, error)) QMessageBox::warning(this, windowTitle(), error);
}

void ChartWindow::OnOpenLog() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Открыть журнал"), QString(),
                                                      tr("Текстовые файлы (*.txt);;Все файлы (*)"));
    if (path.isEmpty()) return;
    ChartWindow* target = this;
    if (!bLog_) {
        // The live chart stays; the log opens beside it (a child window, so that the modal main
        // window does not block it).
        target = new ChartWindow(profile_, this);
        target->setAttribute(Qt::WA_DeleteOnClose);
    }
    QString error;
    if (!target->OpenLog(path, 0, &error)) {
        if (!error.isEmpty()) QMessageBox::warning(this, windowTitle(), error);
        if (target != this) target->close();
        return;
    }
    target->show();
}

void ChartWindow::SaveSize() {
    if (!profile_) return;
    profile_->WriteProfileInt(kSection, "iWidth", width());
    profile_->WriteProfileInt(kSection, "iHeight", height());
}

void ChartWindow::closeEvent(QCloseEvent* event) {
    SaveSize();
    QWidget::closeEvent(event);
}

void ChartWindow::showEvent(QShowEvent* event) {
    if (!bPlaced_) PlaceOnScreen();
    QWidget::showEvent(event);
    ScheduleRefresh();
}

// The first time it shows: at most the screen's free area, beside the main window (right, else
// left) where there is room, else over it at the screen's edge. A window system may still
// place it as it sees fit.
void ChartWindow::PlaceOnScreen() {
    bPlaced_ = true;
    QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* sc = main ? main->screen() : screen();
    if (!sc) return;
    const QRect free = sc->availableGeometry();
    // The frame is not known before the first show; leave room for a usual one.
    const QSize frame(12, 40);
    resize(std::min(width(), free.width() - frame.width()),
           std::min(height(), free.height() - frame.height()));
    if (!main || !main->isVisible()) return;
    const QRect m = main->frameGeometry();
    const int w = width() + frame.width(), h = height() + frame.height();
    int x;
    if (m.right() + 1 + w <= free.right() + 1)
        x = m.right() + 1;
    else if (m.left() - w >= free.left())
        x = m.left() - w;
    else
        x = free.right() + 1 - w;
    const int y = std::clamp(m.top(), free.top(), std::max(free.top(), free.bottom() + 1 - h));
    move(std::max(x, free.left()), y);
}
