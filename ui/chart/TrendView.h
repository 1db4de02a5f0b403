#pragma once
#include <QChartView>
#include <QPointF>

#include "ui/ChartWindow.h"

// A pane: the wheel zooms time, a drag pans it, a double click returns to following, and the
// plot areas of all panes keep the same left and right edges so that their times line up.
class ChartWindow::TrendView : public QChartView {
public:
    TrendView(QChart* chart, ChartWindow* w, int bottom);
    void Layout();
    double TimeAt(const QPointF& pos) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    ChartWindow* w_;
    int bottom_;
    double dragX_ = 0;
    bool bDrag_ = false;
};
