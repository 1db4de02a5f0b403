/*
 * Draws time labels centred at fractions of the plot area's width, in a strip under it. Fit sets
 * the geometry and Set the content, and painting combines the two.
 */
#include "ui/chart/TimeAxisLabels.h"

#include <QChart>
#include <QPainter>
#include <algorithm>

#include "ui/chart/ChartLayout.h"

using namespace chart;

ChartWindow::TimeAxisLabels::TimeAxisLabels(QWidget* viewport, const QChart* chart,
                                            const QFont& font, const QColor& colour)
    : QWidget(viewport), chart_(chart), font_(font), colour_(colour) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartWindow::TimeAxisLabels::Fit(const QRect& plot) {
    plot_ = plot;
    const int h = QFontMetrics(font_).height() + 1;
    setGeometry(plot.left() - kLeft / 2, plot.bottom() + kGap, plot.width() + kLeft, h);
}

void ChartWindow::TimeAxisLabels::Set(QStringList texts, std::vector<double> at) {
    // Places are compared as well, since the same texts can move while the range slides.
    if (texts == texts_ && at == at_) return;
    texts_ = std::move(texts);
    at_ = std::move(at);
    update();
}

void ChartWindow::TimeAxisLabels::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), chart_->backgroundBrush());
    p.setFont(font_);
    p.setPen(colour_);
    const qsizetype n = std::min(texts_.size(), qsizetype(at_.size()));
    const int left = plot_.left() - x();
    for (qsizetype i = 0; i < n; ++i) {
        // The strip begins kLeft / 2 before the plot area, so fraction 0 lands at kLeft / 2 and
        // fraction 0.5 of a 600 pixel plot 300 further right.
        const double at = left + plot_.width() * at_[std::size_t(i)];
        p.drawText(QRectF(at - kLeft, 0, 2 * kLeft, height()), Qt::AlignHCenter | Qt::AlignTop,
                   texts_[i]);
    }
}
