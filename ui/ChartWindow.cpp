#include "ui/ChartWindow.h"

#include <QAreaSeries>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "settings/CNumber.h"
#include "settings/ProfileStore.h"
#include "trend/Export.h"
#include "ui/AboutBox.h"

namespace {

constexpr int kLeft = 64, kRight = 64, kTop = 34, kBottom = 30;
const char* const kSection = "Chart";

QString Q(const std::string& s) { return QString::fromStdString(s); }

QPen Pen(const char* colour, Qt::PenStyle style = Qt::SolidLine, qreal width = 1.0) {
    QPen p{QColor(colour)};
    p.setWidthF(width);
    p.setStyle(style);
    return p;
}

double Now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

}  // namespace

// One named curve of a pane: as many line series as the range has stretches (a gap is a gap),
// or for a shaded one an area under its data curve.
struct ChartWindow::Curve {
    enum Kind { Data, Param, Shade };
    QString name;
    Kind kind = Data;
    int pane = 0;
    int channel = -1;  // Data and Shade: the history channel
    bool bRight = false;
    QPen pen;
    bool bVisible = true;
    // Param: the value in force, false where the line is absent. Shade: the lamp is red.
    std::function<bool(const TrendParams&, double&)> value;
    Curve* data = nullptr;  // Shade: the curve it is under

    QChart* chart = nullptr;
    QAbstractAxis* x = nullptr;
    QAbstractAxis* y = nullptr;
    std::vector<QLineSeries*> pool;
    QAreaSeries* area = nullptr;
    std::vector<QList<QPointF>> segs;  // what was drawn
    int points = 0;

    void Attach(QAbstractSeries* s) {
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
    }
    void Show(std::vector<QList<QPointF>> next) {
        Set(std::move(next));
        Apply();
    }
    void Set(std::vector<QList<QPointF>> next) {
        segs = std::move(next);
        points = 0;
        for (const auto& s : segs) points += int(s.size());
    }
    // Empties the drawn series: a change of the axes then recomputes nothing.
    void Blank() {
        for (QLineSeries* s : pool)
            if (s->count()) s->clear();
        if (area && area->upperSeries()->count()) area->upperSeries()->clear();
        if (area && area->lowerSeries()->count()) area->lowerSeries()->clear();
    }
    // Puts the points into the series, each computed once.
    void Apply() {
        if (kind == Shade) {
            // Down to the pane's floor at each red stretch's ends (NaN marks them).
            const double floor = static_cast<QValueAxis*>(y)->min();
            QList<QPointF> upper;
            for (const auto& s : segs)
                for (const QPointF& p : s) upper << QPointF(p.x(), std::isnan(p.y()) ? floor : p.y());
            const bool show = bVisible && data && data->bVisible && !upper.isEmpty();
            area->upperSeries()->replace(upper);
            QList<QPointF> lower;
            if (show) lower << QPointF(upper.first().x(), floor) << QPointF(upper.last().x(), floor);
            area->lowerSeries()->replace(lower);
            if (area->isVisible() != show) {
                area->setVisible(show);
                for (QLegendMarker* m : chart->legend()->markers(area)) m->setVisible(false);
            }
            return;
        }
        while (pool.size() < std::max<std::size_t>(1, segs.size())) {
            auto* s = new QLineSeries;
            s->setName(name);
            s->setPen(pen);
            Attach(s);
            for (QLegendMarker* m : chart->legend()->markers(s)) m->setVisible(false);
            pool.push_back(s);
        }
        // A hidden curve keeps its series (and so its legend entry) with no points in it.
        for (std::size_t i = 0; i < pool.size(); ++i) {
            if (i < segs.size() && bVisible)
                pool[i]->replace(segs[i]);
            else if (pool[i]->count())
                pool[i]->clear();
        }
        for (QLegendMarker* m : chart->legend()->markers(pool[0]))
            if (m->isVisible() != (points > 0)) m->setVisible(points > 0);
    }
};

// A pane: the wheel zooms time, a drag pans it, a double click returns to following, and the
// plot areas of all panes keep the same left and right edges so that their times line up.
class ChartWindow::TrendView : public QChartView {
public:
    TrendView(QChart* chart, ChartWindow* w, int bottom)
        : QChartView(chart), w_(w), bottom_(bottom) {
        setRenderHint(QPainter::Antialiasing, false);
        setRenderHint(QPainter::TextAntialiasing, false);
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
        setMinimumHeight(120);
    }
    double TimeAt(const QPointF& pos) const {
        const QRectF a = chart()->plotArea();
        if (a.width() <= 0) return w_->t0_;
        return w_->t0_ + (pos.x() - a.left()) / a.width() * (w_->t1_ - w_->t0_);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QChartView::resizeEvent(e);
        chart()->setPlotArea(QRectF(kLeft, kTop, std::max(10, width() - kLeft - kRight),
                                    std::max(10, height() - kTop - bottom_)));
    }
    void wheelEvent(QWheelEvent* e) override {
        const int d = e->angleDelta().y();
        if (d) w_->ZoomAt(std::pow(0.8, d / 120.0), TimeAt(e->position()));
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            dragX_ = e->position().x();
            bDrag_ = true;
        }
        QChartView::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        bDrag_ = false;
        QChartView::mouseReleaseEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (bDrag_ && (e->buttons() & Qt::LeftButton)) {
            const double w = std::max(1.0, chart()->plotArea().width());
            const double dx = e->position().x() - dragX_;
            dragX_ = e->position().x();
            if (dx != 0) w_->PanBy(-dx / w * (w_->t1_ - w_->t0_));
        }
        w_->readout_->setText(w_->ReadoutAt(TimeAt(e->position())));
        QChartView::mouseMoveEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        w_->ReturnToFollowing();
        e->accept();
    }

private:
    ChartWindow* w_;
    int bottom_;
    double dragX_ = 0;
    bool bDrag_ = false;
};

void ChartWindow::Sink::OnTickRecord(const TickRecord&) {
    if (w->isVisible() && w->NeedsRedraw()) w->ScheduleRefresh();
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
    : QWidget(parent, Qt::Window), profile_(profile) {
    sink_.w = this;
    history_ = &logHistory_;
    setWindowTitle(QStringLiteral("KR52 — графики"));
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
    auto* bar = new QHBoxLayout;
    spanGroup_ = new QButtonGroup(this);
    spanGroup_->setExclusive(true);
    const std::pair<const char*, int> spans[] = {
        {"15 мин", 900}, {"1 ч", 3600}, {"4 ч", 14400}, {"Всё", 0}};
    for (const auto& [text, seconds] : spans) {
        auto* b = new QPushButton(QString::fromUtf8(text));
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
    auto* open = new QPushButton(QStringLiteral("Открыть журнал..."));
    auto* png = new QPushButton(QStringLiteral("Сохранить PNG..."));
    auto* exp = new QPushButton(QStringLiteral("Экспорт..."));
    connect(open, &QPushButton::clicked, this, &ChartWindow::OnOpenLog);
    connect(png, &QPushButton::clicked, this, &ChartWindow::OnSavePng);
    connect(exp, &QPushButton::clicked, this, &ChartWindow::OnExport);
    bar->addWidget(open);
    bar->addWidget(png);
    bar->addWidget(exp);
    top->addLayout(bar);

    panes_ = new QWidget;
    auto* col = new QVBoxLayout(panes_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const char* const titles[3] = {"°C", "PBak", "%"};
    for (int i = 0; i < 3; ++i) {
        auto* chart = new QChart;
        chart->setMargins(QMargins(0, 0, 0, 0));
        chart->legend()->setAlignment(Qt::AlignTop);
        chart->legend()->setShowToolTips(true);
        auto* x = new QDateTimeAxis;
        x->setTickCount(7);
        // One time axis for the three panes: its labels under the lowest.
        x->setLabelsVisible(i == 2);
        chart->addAxis(x, Qt::AlignBottom);
        auto* y = new QValueAxis;
        y->setTitleText(QString::fromUtf8(titles[i]));
        y->setLabelFormat(i == 1 ? QStringLiteral("%.2f") : QStringLiteral("%.0f"));
        chart->addAxis(y, Qt::AlignLeft);
        auto* view = new TrendView(chart, this, i == 2 ? kBottom : 10);
        col->addWidget(view, i == 0 ? 2 : 1);
        charts_.push_back(chart);
        views_.push_back(view);
    }
    auto* right = new QValueAxis;
    right->setTitleText(QStringLiteral("TCol − TDef"));
    right->setLabelFormat(QStringLiteral("%.1f"));
    charts_[0]->addAxis(right, Qt::AlignRight);
    top->addWidget(panes_, 1);
    readout_ = new QLabel(QStringLiteral(" "));
    top->addWidget(readout_);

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
        c->x = c->chart->axes(Qt::Horizontal).first();
        c->y = bRight ? right : c->chart->axes(Qt::Vertical).first();
        curves_.push_back(std::move(c));
        return curves_.back().get();
    };
    using P = const TrendParams&;
    // Upper pane: the three temperatures with their thresholds, setpoints and red lamps.
    Curve* tbak = add("TBak", Curve::Data, 0, kTBak, Pen("#d62728"));
    Curve* tdef = add("TDef", Curve::Data, 0, kTDef, Pen("#1f77b4"));
    Curve* tcol = add("TCol", Curve::Data, 0, kTCol, Pen("#2ca02c"));
    add("Макс. TBak", Curve::Param, 0, -1, Pen("#d62728", Qt::DashLine))->value =
        [](P p, double& v) { return v = p.dBakTMax, true; };
    add("Макс. TDef", Curve::Param, 0, -1, Pen("#1f77b4", Qt::DashLine))->value =
        [](P p, double& v) { return v = p.dSlivTDefMax, true; };
    add("Макс. TCol", Curve::Param, 0, -1, Pen("#2ca02c", Qt::DashLine))->value =
        [](P p, double& v) { return v = p.dSlivTColMax, true; };
    add("Уставка TBak", Curve::Param, 0, -1, Pen("#d62728", Qt::DotLine))->value =
        [](P p, double& v) { return v = p.dBakNagrevParam, p.bBakEnable && p.BakMode == 3; };
    add("Уставка TDef", Curve::Param, 0, -1, Pen("#1f77b4", Qt::DotLine))->value =
        [](P p, double& v) { return v = p.dSlivParam, p.bSlivEnable && p.SlivMode == 2; };
    add("Уставка TCol", Curve::Param, 0, -1, Pen("#2ca02c", Qt::DotLine))->value =
        [](P p, double& v) { return v = p.dSlivParam, p.bSlivEnable && p.SlivMode == 3; };
    Curve* tdiff = add("TCol − TDef", Curve::Data, 0, kTDiff, Pen("#9467bd"), true);
    add("Уставка TCol − TDef", Curve::Param, 0, -1, Pen("#9467bd", Qt::DotLine), true)->value =
        [](P p, double& v) { return v = p.dSlivParam, p.bSlivEnable && p.SlivMode == 4; };
    // Middle: the tank pressure and its setpoint; lower: the powers.
    add("PBak", Curve::Data, 1, kPBak, Pen("#8c564b"));
    add("Уставка PBak", Curve::Param, 1, -1, Pen("#8c564b", Qt::DotLine))->value =
        [](P p, double& v) { return v = p.dBakNagrevParam, p.bBakEnable && p.BakMode == 2; };
    add("PowBak", Curve::Data, 2, kPowBak, Pen("#ff7f0e"));
    add("PowCol", Curve::Data, 2, kPowCol, Pen("#17becf"));
    const std::pair<Curve*, int TrendParams::*> shades[] = {
        {tbak, &TrendParams::LampTBak}, {tdef, &TrendParams::LampTDef}, {tcol, &TrendParams::LampTCol}};
    for (const auto& [curve, lamp] : shades) {
        Curve* s = add("", Curve::Shade, 0, curve->channel, QPen(Qt::NoPen));
        s->data = curve;
        s->value = [lamp = lamp](P p, double&) { return p.*lamp == 1; };
        // The area does not own its boundary lines; the window does.
        s->area = new QAreaSeries(new QLineSeries(this), new QLineSeries(this));
        QColor fill(curve->pen.color());
        fill.setAlpha(60);
        s->area->setBrush(fill);
        s->area->setPen(QPen(Qt::NoPen));
        s->Attach(s->area);
        for (QLegendMarker* m : s->chart->legend()->markers(s->area)) m->setVisible(false);
    }
    (void)tdiff;
    // The legend entry of each curve shows and hides it.
    for (auto& c : curves_) {
        if (c->kind == Curve::Shade) continue;
        c->Show({});
        Curve* curve = c.get();
        for (QLegendMarker* m : curve->chart->legend()->markers(curve->pool[0]))
            connect(m, &QLegendMarker::clicked, this,
                    [this, curve] { SetCurveVisible(curve->name, !curve->bVisible); });
    }
    SetSpan(900);
}

void ChartWindow::ShowLive(const History* history) {
    history_ = history ? history : &logHistory_;
    bLog_ = false;
    setWindowTitle(QStringLiteral("KR52 — графики"));
    SetSpan(900);
    UpdateNote();
}

bool ChartWindow::OpenLog(const QString& path, int run, QString* error) {
    LogFile log;
    std::string why;
    if (!ReadLog(path.toStdString(), log, why)) {
        if (error) *error = path + QStringLiteral(": ") + Q(why);
        return false;
    }
    if (log.Runs.empty()) {
        if (error) *error = path + QStringLiteral(": в файле нет ни одного прогона (строки \"Start:\")");
        return false;
    }
    if (run == 0 && log.Runs.size() == 1) run = 1;
    if (run == 0) {
        QStringList items;
        for (std::size_t i = 0; i < log.Runs.size(); ++i)
            items << QStringLiteral("%1: %2").arg(i + 1).arg(Q(log.Runs[i].StartText));
        bool ok = false;
        const QString item = QInputDialog::getItem(this, QStringLiteral("KR52 — прогоны"),
                                                   QStringLiteral("Прогон журнала:"), items, 0,
                                                   false, &ok);
        if (!ok) {
            if (error) error->clear();
            return false;
        }
        run = int(items.indexOf(item)) + 1;
    }
    if (run < 1 || run > int(log.Runs.size())) {
        if (error)
            *error = QStringLiteral("%1: прогона %2 нет (прогонов: %3)")
                         .arg(path)
                         .arg(run)
                         .arg(log.Runs.size());
        return false;
    }
    run_ = std::move(log.Runs[std::size_t(run - 1)]);
    iRunCount_ = int(log.Runs.size());
    iRun_ = run;
    iSkipped_ = log.iSkipped;
    run_.ToHistory(logHistory_);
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
        if (iRunCount_ > 1) parts << QStringLiteral("прогон %1 из %2").arg(iRun_).arg(iRunCount_);
        if (run_.Approximate())
            parts << QStringLiteral("время приблизительно (%1)").arg(Q(run_.StopText).replace(QStringLiteral("Stop:"), QStringLiteral("стоп:")));
        if (iSkipped_) parts << QStringLiteral("пропущено строк: %1").arg(iSkipped_);
    }
    note_->setText(parts.join(QStringLiteral("; ")));
}

QString ChartWindow::NoteText() const { return note_->text(); }

void ChartWindow::ScheduleRefresh() {
    if (bRefreshPending_) return;
    bRefreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        bRefreshPending_ = false;
        Refresh();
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

void ChartWindow::Refresh() {
    ComputeRange();
    const History& h = *history_;
    drawnSamples_ = h.Size();
    drawnParams_ = h.Params().size();
    drawnStretches_ = h.Stretches();
    drawnEnd_ = h.LastTime();
    const int pixels = std::max(100, int(charts_[0]->plotArea().width()));
    const auto& params = h.Params();
    const double tEnd = std::max(h.LastTime(), params.empty() ? 0 : params.back().t);
    // The difference TCol - TDef is drawn only where draw-off mode 4 regulates it.
    bool bDiffMode = false;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const double end = i + 1 < params.size() ? params[i + 1].t : tEnd;
        if (end >= t0_ && params[i].t <= t1_ && params[i].bSlivEnable && params[i].SlivMode == 4)
            bDiffMode = true;
    }
    std::vector<std::vector<TrendPoint>> pts;
    // Data curves first: the shades need their points.
    for (auto& c : curves_) {
        if (c->kind != Curve::Data) continue;
        if (c->channel == kTDiff && !bDiffMode)
            pts.clear();
        else
            h.Query(c->channel, t0_, t1_, pixels, pts);
        std::vector<QList<QPointF>> segs;
        for (const auto& s : pts) {
            QList<QPointF> l;
            l.reserve(qsizetype(s.size()));
            for (const TrendPoint& p : s) l.append(QPointF(p.t * 1000, p.v));
            segs.push_back(std::move(l));
        }
        c->Set(std::move(segs));
    }
    // Lines of the parameters in force; shades where a lamp was red.
    for (auto& c : curves_) {
        if (c->kind == Curve::Data) continue;
        std::vector<QList<QPointF>> segs;
        bool open = false;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const double a = std::max(params[i].t, t0_);
            const double b = std::min(i + 1 < params.size() ? params[i + 1].t : tEnd, t1_);
            if (a > b) {
                open = false;
                continue;
            }
            double v = 0;
            if (!c->value(params[i], v)) {
                open = false;
                continue;
            }
            if (c->kind == Curve::Param) {
                if (!open) segs.emplace_back();
                segs.back() << QPointF(a * 1000, v) << QPointF(b * 1000, v);
                open = true;
            } else {
                // Under the data curve from a to b, down to the pane's floor at both ends.
                QList<QPointF> l;
                l << QPointF(a * 1000, std::nan(""));
                for (const auto& s : c->data->segs)
                    for (const QPointF& p : s)
                        if (p.x() >= a * 1000 && p.x() <= b * 1000) l << p;
                l << QPointF(b * 1000, std::nan(""));
                segs.push_back(std::move(l));
            }
        }
        c->Set(std::move(segs));
    }
    // Qt Charts recomputes a series' geometry at every change of its points and of its axes:
    // blank, move the axes, then fill, so that each series is computed once.
    for (auto& c : curves_) c->Blank();
    UpdateAxes();
    for (auto& c : curves_) c->Apply();
}

void ChartWindow::UpdateAxes() {
    const QDateTime a = QDateTime::fromMSecsSinceEpoch(qint64(t0_ * 1000));
    const QDateTime b = QDateTime::fromMSecsSinceEpoch(qint64(t1_ * 1000));
    const double len = t1_ - t0_;
    const QString format = len <= 2 * 3600    ? QStringLiteral("HH:mm:ss")
                           : len <= 2 * 86400 ? QStringLiteral("HH:mm")
                                              : QStringLiteral("dd.MM HH:mm");
    for (QChart* chart : charts_) {
        auto* x = static_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).first());
        if (x->format() != format) x->setFormat(format);
        if (x->min() != a || x->max() != b) x->setRange(a, b);
    }
    // Each value axis spans what its visible curves show, with a little room.
    for (int pane = 0; pane < 3; ++pane) {
        for (bool right : {false, true}) {
            if (right && pane != 0) continue;
            double lo = INFINITY, hi = -INFINITY;
            bool any = false;
            for (auto& c : curves_) {
                if (c->pane != pane || c->bRight != right || c->kind == Curve::Shade || !c->bVisible)
                    continue;
                for (const auto& s : c->segs)
                    for (const QPointF& p : s) {
                        lo = std::min(lo, p.y());
                        hi = std::max(hi, p.y());
                        any = true;
                    }
            }
            QValueAxis* y = nullptr;
            for (QAbstractAxis* ax : charts_[std::size_t(pane)]->axes(Qt::Vertical))
                if ((ax->alignment() == Qt::AlignRight) == right) y = static_cast<QValueAxis*>(ax);
            if (!y) continue;
            if (right && y->isVisible() != any) y->setVisible(any);
            if (pane == 2) {
                if (y->min() != 0 || y->max() != 105) y->setRange(0, 105);
                continue;
            }
            if (!any) {
                lo = 0;
                hi = right ? 10 : 100;
            }
            const double pad = std::max((hi - lo) * 0.05, pane == 1 ? 0.05 : 0.5);
            if (y->min() != lo - pad || y->max() != hi + pad) y->setRange(lo - pad, hi + pad);
        }
    }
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

bool ChartWindow::CurveVisible(const QString& curve) const {
    const Curve* c = Find(curve);
    return c && c->bVisible;
}

void ChartWindow::SetCurveVisible(const QString& curve, bool visible) {
    Curve* c = Find(curve);
    if (!c) return;
    c->bVisible = visible;
    // The legend entry stays, dimmed while its curve is hidden.
    for (QLegendMarker* m : c->chart->legend()->markers(c->pool[0])) {
        QColor label = m->labelBrush().color();
        label.setAlphaF(visible ? 1.0 : 0.35);
        m->setLabelBrush(label);
    }
    Refresh();
}

QChart* ChartWindow::Pane(int i) const { return charts_.at(std::size_t(i)); }

QString ChartWindow::ReadoutAt(double t) const {
    const History& h = *history_;
    QString s = QDateTime::fromMSecsSinceEpoch(qint64(t * 1000)).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (h.Empty()) return s;
    std::size_t i, end;
    h.Range(t, INFINITY, i, end);
    if (i == h.Size() || (i > 0 && t - h.Time(i - 1) < h.Time(i) - t)) --i;
    if (std::fabs(h.Time(i) - t) > 3 * kTickSeconds) return s;
    static const char* const kNames[6] = {"TBak", "PBak", "TDef", "TCol", "PowBak", "PowCol"};
    for (int c = 0; c < 6; ++c) {
        if (!h.Present(c)) continue;
        s += QStringLiteral("   %1 %2").arg(QString::fromLatin1(kNames[c]))
                 .arg(Q(c >= kPowBak ? CFormat("%.0f", h.Value(i, c)) : CFormat("%.2f", h.Value(i, c))));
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
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить PNG"),
                                                QStringLiteral("kr52-chart.png"),
                                                QStringLiteral("PNG (*.png)"));
    if (path.isEmpty()) return;
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += QStringLiteral(".png");
    if (!SavePng(path))
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Не удалось записать %1").arg(path));
}

void ChartWindow::OnExport() {
    QString filter;
    const QString xlsx = QStringLiteral("Книга Excel (*.xlsx)");
    const QString csv = QStringLiteral("CSV, UTF-8 (*.csv)");
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт"),
                                                QStringLiteral("kr52-run.xlsx"),
                                                xlsx + QStringLiteral(";;") + csv, &filter);
    if (path.isEmpty()) return;
    const QString lower = path.toLower();
    if (!lower.endsWith(QStringLiteral(".xlsx")) && !lower.endsWith(QStringLiteral(".csv")))
        path += filter == csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    QString error;
    if (!ExportShown(path, error)) QMessageBox::warning(this, windowTitle(), error);
}

void ChartWindow::OnOpenLog() {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Открыть журнал"), QString(),
        QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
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
    QWidget::showEvent(event);
    ScheduleRefresh();
}
