#pragma once
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cmath>

#include "ui/ChartWindow.h"

// A value axis as the chart window draws it: the range, grid lines at multiples of `step`, labels
// with `decimals` decimals.
struct ChartWindow::Scale {
    double a = 0, b = 1, step = 1;
    int decimals = 0;
    bool shown = true;
    bool operator==(const Scale&) const = default;
    double Y(const QRectF& plot, double v) const {
        return b > a ? plot.bottom() - (v - a) / (b - a) * plot.height() : plot.bottom();
    }
    template <class F>
    void EachTick(F f) const {
        if (!(b > a) || !(step > 0) || (b - a) / step > 100) return;
        for (double v = std::ceil(a / step - 1e-9) * step; v <= b + 1e-9 * step; v += step) f(v);
    }
    QString Label(double v) const {
        if (std::fabs(v) < step * 1e-6) v = 0;  // no "-0"
        return QString::number(v, 'f', decimals);
    }
    QStringList Labels() const {
        QStringList out;
        EachTick([&](double v) { out << Label(v); });
        return out;
    }
};
