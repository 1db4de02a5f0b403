#pragma once
#include <QColor>
#include <QFont>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "ui/ChartWindow.h"
#include "ui/chart/Scale.h"

class QValueAxis;

// The labels and the title of a value axis beside a plot area: a strip of the pane's view of its
// own, so that a new range repaints these few plain labels and re-lays out nothing of the chart.
class ChartWindow::ScaleStrip : public QWidget {
public:
    ScaleStrip(QWidget* viewport, const QChart* chart, const QValueAxis* style, QString title,
               bool right);
    // `plot`: the plot area in the viewport's coordinates; `below`: how far the chart's
    // background reaches under it.
    void Fit(const QRectF& plot, int below, int margin);
    void Set(const Scale& s);
    const Scale& Shown() const { return scale_; }
    const QString& Title() const { return title_; }
    void SetTitle(const QString& t);
    // The width the labels and the title need beside the plot area.
    int Needed() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int TitleColumn() const;

    const QChart* chart_;
    QString title_;
    bool bRight_;
    QFont font_, titleFont_;
    QColor colour_, titleColour_;
    QPen line_;
    QRectF plot_;
    Scale scale_;
};
