#include "ui/chart/PlotLayer.h"

#include <QChart>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "ui/chart/ChartLayout.h"
#include "ui/chart/Curve.h"
#include "ui/chart/Scale.h"

using namespace chart;

ChartWindow::PlotLayer::PlotLayer(ChartWindow* w, int pane, QChart* chart, QWidget* viewport)
    : QWidget(viewport), w_(w), pane_(pane), chart_(chart) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartWindow::PlotLayer::Fit(const QRectF& plot, QPoint at) {
    plot_ = plot;
    setGeometry(
        QRect(plot.topLeft().toPoint() + at, QSize(int(plot.width()) + 1, int(plot.height()) + 1)));
}

void ChartWindow::PlotLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), chart_->backgroundBrush());
    // From here on the chart's coordinates, as Mapped() gives them.
    p.translate(-plot_.topLeft());
    p.setRenderHint(QPainter::Antialiasing, false);
    PaintShades(p);
    PaintGrid(p);
    const std::vector<StageLine> stages = w_->StageLines();
    PaintStageLines(p, stages);
    PaintCurves(p);
    if (pane_ == 0) PaintStageNames(p, stages);
}

void ChartWindow::PlotLayer::PaintStageLines(QPainter& p,
                                             const std::vector<StageLine>& lines) const {
    QPen pen(kStageColour);
    pen.setCosmetic(true);
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    for (const StageLine& l : lines)
        p.drawLine(QPointF(l.x, plot_.top()), QPointF(l.x, plot_.bottom()));
}

// Each stage's name right of its line, on a patch of the background so that curves do not
// hide it.
void ChartWindow::PlotLayer::PaintStageNames(QPainter& p,
                                             const std::vector<StageLine>& lines) const {
    const QFontMetrics fm(font());
    const QBrush background = chart_->backgroundBrush();
    // Below the marks of the limits above the range, which take the top row.
    int first = 0;
    for (const EdgeMark& m : w_->Marks(pane_))
        if (m.bTop) first = 1;
    for (const StageLine& l : lines) {
        const double width = fm.horizontalAdvance(l.text) + 2;
        const QRectF box(l.bLeft ? l.x - 3 - width : l.x + 3,
                         plot_.top() + 2 + (first + l.row) * (fm.height() + 1), width, fm.height());
        if (box.left() >= plot_.right()) continue;
        p.fillRect(box, background);
        p.setPen(kStageColour);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, l.text);
    }
}

void ChartWindow::PlotLayer::PaintShades(QPainter& p) const {
    // The red columns of the pane's shades as one set of vertical lines in the alarm's red,
    // each column once: however often the lamps flip, at most one line per pixel column;
    // under the grid, which stays visible through them.
    std::vector<double> top(std::size_t(plot_.width()) + 2, INFINITY);
    bool any = false;
    for (const auto& c : w_->curves_) {
        if (c->pane != pane_ || c->kind != Curve::Shade) continue;
        for (const QPolygonF& s : c->Mapped(plot_, w_->t0_, w_->t1_))
            for (qsizetype i = 1; i + 1 < s.size(); i += 2) {
                const auto k = std::size_t(
                    std::clamp(std::lround(s[i].x() - plot_.left()), 0L, long(top.size()) - 1));
                top[k] = std::min(top[k], s[i].y());
                any = true;
            }
    }
    if (any) {
        std::vector<QLineF> lines;
        lines.reserve(top.size());
        for (std::size_t k = 0; k < top.size(); ++k)
            if (std::isfinite(top[k]))
                lines.emplace_back(plot_.left() + k, std::max(top[k], plot_.top()),
                                   plot_.left() + k, plot_.bottom() - 1);
        // Opaque, as the alarm's red at a fifth over the background: blending a translucent
        // colour column by column costs ten times the whole redraw.
        const QBrush brush = chart_->backgroundBrush();
        const QColor bg = brush.style() == Qt::SolidPattern ? brush.color() : QColor(Qt::white);
        const auto mix = [](int a, int b) { return (a * 48 + b * (255 - 48)) / 255; };
        const QColor fill(mix(kAlarmRed.red(), bg.red()), mix(kAlarmRed.green(), bg.green()),
                          mix(kAlarmRed.blue(), bg.blue()));
        QPen pen(fill);
        pen.setCosmetic(true);
        pen.setWidth(1);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLines(lines.data(), int(lines.size()));
    }
}

void ChartWindow::PlotLayer::PaintGrid(QPainter& p) const {
    // The grid: the time axis' fixed divisions, the value axis' round steps.
    const auto* x = static_cast<QValueAxis*>(chart_->axes(Qt::Horizontal).first());
    QPen grid = x->gridLinePen();
    grid.setCosmetic(true);
    p.setPen(grid);
    const double t0 = w_->t0_, len = w_->t1_ - w_->t0_;
    for (double t : w_->timeTicks_) {
        const double at = std::round(plot_.left() + plot_.width() * (t - t0) / len);
        if (at > plot_.left() + 0.5 && at < plot_.right() - 0.5)
            p.drawLine(QPointF(at, plot_.top()), QPointF(at, plot_.bottom()));
    }
    const Scale& left = w_->scales_[std::size_t(pane_)];
    left.EachTick([&](double v) {
        const double at = std::round(left.Y(plot_, v));
        p.drawLine(QPointF(plot_.left(), at), QPointF(plot_.right(), at));
    });
    // The axis lines on the edges.
    QPen line = x->linePen();
    line.setCosmetic(true);
    p.setPen(line);
    p.drawLine(plot_.bottomLeft(), plot_.bottomRight());
    p.drawLine(plot_.topLeft(), plot_.bottomLeft());
    if (pane_ == 0 && w_->scales_[kRightScale].shown)
        p.drawLine(plot_.topRight(), plot_.bottomRight());
}

// The lines over the grid, then the marks of the limits outside the range.
void ChartWindow::PlotLayer::PaintCurves(QPainter& p) const {
    p.setBrush(Qt::NoBrush);
    for (const auto& c : w_->curves_) {
        if (c->pane != pane_ || c->kind == Curve::Shade) continue;
        QPen pen = c->pen;
        pen.setCosmetic(true);
        p.setPen(pen);
        for (const QPolygonF& s : c->Mapped(plot_, w_->t0_, w_->t1_))
            p.drawPolyline(s.constData(), int(s.size()));
    }
    const QFontMetrics fm(font());
    for (const EdgeMark& m : w_->Marks(pane_)) {
        p.setPen(m.colour);
        const QRectF box(m.at.x() - 200, m.bTop ? m.at.y() + 1 : m.at.y() - fm.height() - 1, 200,
                         fm.height());
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, m.text);
    }
}
