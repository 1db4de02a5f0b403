/*
 * Keeps a curve's stretches in time and value, and maps copies of them to the plot's coordinates,
 * so a new time range or scale needs no new data.
 */
#include "ui/chart/Curve.h"

#include <algorithm>
#include <cmath>

void ChartWindow::Curve::Set(std::vector<QPolygonF> next) {
    segs = std::move(next);
    points = 0;
    for (const auto& s : segs) points += int(s.size());
}

std::vector<QPolygonF> ChartWindow::Curve::Mapped(const QRectF& plot, double t0, double t1) const {
    std::vector<QPolygonF> out;
    if (!Drawn() || segs.empty() || !(t1 > t0)) return out;
    const double y0 = scale->a, y1 = scale->b;
    const double sx = plot.width() / (t1 - t0);
    // Values 0..100 on a height of 200 give 2 per unit, so 25 lies 50 above the bottom; an empty
    // range gives 0, which puts the curve on the bottom.
    const double sy = y1 > y0 ? plot.height() / (y1 - y0) : 0;
    const double left = plot.left(), bottom = plot.bottom();
    out.reserve(segs.size());
    for (const QPolygonF& s : segs) {
        QPolygonF m(s.size());
        QPointF* d = m.data();
        for (const QPointF& p : s)
            *d++ = QPointF(left + (p.x() - t0) * sx,
                           std::isnan(p.y()) ? bottom : bottom - (p.y() - y0) * sy);
        // A limit outside the range runs along the nearer edge (marked there with its value).
        if (bLimit)
            for (QPointF& p : m) p.setY(std::clamp(p.y(), plot.top(), plot.bottom()));
        out.push_back(std::move(m));
    }
    return out;
}
