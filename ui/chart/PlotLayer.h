#pragma once
#include <QPoint>
#include <QRectF>
#include <QWidget>
#include <vector>

#include "ui/ChartWindow.h"

class QPainter;

// What a pane shows inside its plot area: an opaque layer over the chart's view with the grid,
// the shades, then the lines in the order of the curves, with cosmetic 1-pixel pens and no
// stroked outline per point. A tick repaints this layer alone, not the chart's scene; it takes
// no mouse event (the view's own handlers do).
class ChartWindow::PlotLayer : public QWidget {
public:
    PlotLayer(ChartWindow* w, int pane, QChart* chart, QWidget* viewport);
    // `plot`: the plot area in the chart's coordinates; `at`: the chart's origin in the viewport.
    // The layer covers the axis lines on the plot area's edges too, and draws them.
    void Fit(const QRectF& plot, QPoint at);
    const QRectF& Plot() const { return plot_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // In the chart's coordinates, in this order: the red shades, the grid and the axis lines,
    // the curves and the edge marks.
    void PaintShades(QPainter& p) const;
    void PaintGrid(QPainter& p) const;
    void PaintStageLines(QPainter& p, const std::vector<StageLine>& lines) const;
    void PaintCurves(QPainter& p) const;
    void PaintStageNames(QPainter& p, const std::vector<StageLine>& lines) const;

    ChartWindow* w_;
    int pane_;
    QChart* chart_;
    QRectF plot_;
};
