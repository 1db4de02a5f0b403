/*
 * Turns mouse input on one pane into zoom, pan and readout calls on the chart window, which holds
 * the time range and margins shared here. TimeAt maps a pixel to a time for both the wheel and the
 * readout. Layout sets the plot area that this mapping reads, and runs on each resize.
 */
#include "ui/chart/TrendView.h"

#include <QLabel>
#include <QLegend>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/chart/ChartLayout.h"

using namespace chart;

ChartWindow::TrendView::TrendView(QChart* chart, ChartWindow* w, int bottom)
    : QChartView(chart), w_(w), bottom_(bottom) {
    setRenderHint(QPainter::Antialiasing, false);
    setRenderHint(QPainter::TextAntialiasing, false);
    setOptimizationFlags(QGraphicsView::DontSavePainterState |
                         QGraphicsView::DontAdjustForAntialiasing);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setMinimumHeight(120);
}

void ChartWindow::TrendView::Layout() {
    const int left = w_->margin_[0], right = w_->margin_[1];
    // With a fixed plot area Qt Charts does not lay its legend out again: the legend is
    // placed here, above the plot area.
    chart()->legend()->setGeometry(QRectF(left, 2, std::max(10, width() - left - right), kTop - 4));
    chart()->legend()->update();
    chart()->setPlotArea(QRectF(left, kTop, std::max(10, width() - left - right),
                                std::max(10, height() - kTop - bottom_)));
    // The window knows panes by index, so this view's place in views_ is looked up, after the plot
    // area is set.
    w_->FitLayers(int(std::find(w_->views_.begin(), w_->views_.end(), this) - w_->views_.begin()));
}

// Linear over the plot area: with the plot from 100 to 700 and a range of 0 to 60, x = 250 gives
// 15. Positions outside it give times beyond the range.
double ChartWindow::TrendView::TimeAt(const QPointF& pos) const {
    const QRectF a = chart()->plotArea();
    if (a.width() <= 0) return w_->t0_;
    return w_->t0_ + (pos.x() - a.left()) / a.width() * (w_->t1_ - w_->t0_);
}

void ChartWindow::TrendView::resizeEvent(QResizeEvent* e) {
    QChartView::resizeEvent(e);
    Layout();
}

void ChartWindow::TrendView::wheelEvent(QWheelEvent* e) {
    const int d = e->angleDelta().y();
    // A delta of 120 gives the factor 0.8 and -120 gives 1.25, which cancel out; smaller deltas
    // give a proportional power.
    if (d) w_->ZoomAt(std::pow(0.8, d / 120.0), TimeAt(e->position()));
    e->accept();
}

void ChartWindow::TrendView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        dragX_ = e->position().x();
        bDrag_ = true;
    }
    QChartView::mousePressEvent(e);
}

void ChartWindow::TrendView::mouseReleaseEvent(QMouseEvent* e) {
    bDrag_ = false;
    QChartView::mouseReleaseEvent(e);
}

void ChartWindow::TrendView::mouseMoveEvent(QMouseEvent* e) {
    if (bDrag_ && (e->buttons() & Qt::LeftButton)) {
        const double w = std::max(1.0, chart()->plotArea().width());
        const double dx = e->position().x() - dragX_;
        // Each move pans only by the distance since the last one, so the start point must advance
        // here.
        dragX_ = e->position().x();
        if (dx != 0) w_->PanBy(-dx / w * (w_->t1_ - w_->t0_));
    }
    w_->readout_->setText(w_->ReadoutAt(TimeAt(e->position())));
    QChartView::mouseMoveEvent(e);
}

void ChartWindow::TrendView::mouseDoubleClickEvent(QMouseEvent* e) {
    w_->ReturnToFollowing();
    e->accept();
}
