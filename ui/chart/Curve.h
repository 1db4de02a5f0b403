#pragma once
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <functional>
#include <vector>

#include "trend/History.h"
#include "ui/ChartWindow.h"
#include "ui/chart/Scale.h"

class QChart;
class QLineSeries;

// One named curve of a pane, as the pane's plot item draws it: a polyline per stretch (a gap is
// a gap), or for a shaded one a filled outline under its data curve per red stretch. Qt Charts
// keeps only an empty line series per curve as its legend entry.
struct ChartWindow::Curve {
    enum Kind { Data, Param, Shade };
    QString name;
    Kind kind = Data;
    int pane = 0;
    int channel = -1;  // Data and Shade: the history channel
    bool bRight = false;
    bool bLimit = false;  // Param: a cut limit; the range is not stretched to it
    QPen pen;
    bool bVisible = true;
    // Param: the value in force, false where the line is absent. Shade: the lamp is red.
    std::function<bool(const TrendParams&, double&)> value;
    Curve* data = nullptr;             // Shade: the curve it is under
    int TrendParams::*lamp = nullptr;  // Shade: its lamp

    QChart* chart = nullptr;
    const Scale* scale = nullptr;
    QLineSeries* legend = nullptr;  // Data and Param: the legend entry, never any points
    // What is drawn, as (time in seconds, value); a shade's NaN values stand for the floor.
    std::vector<QPolygonF> segs;
    int points = 0;

    void Set(std::vector<QPolygonF> next);
    bool Drawn() const { return bVisible && (!data || data->bVisible); }
    // The drawn stretches in the chart's coordinates for the time range t0..t1 on `plot`.
    std::vector<QPolygonF> Mapped(const QRectF& plot, double t0, double t1) const;
};
