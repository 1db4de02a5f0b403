/*
 * Paints one value axis beside a plot area, taking tick positions and label texts from a stored
 * Scale. Set stores the scale, Needed measures its labels for a margin width, and Fit places the
 * strip in the margin, so Needed must follow Set to see new labels. Painting then relies on the
 * same pixel allowances as Needed and Fit.
 */
#include "ui/chart/ScaleStrip.h"

#include <QChart>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

// Fonts, colours and pen are copied once, so later changes to the axis do not show here; the chart
// is read at each paint and must outlive the strip.
ChartWindow::ScaleStrip::ScaleStrip(QWidget* viewport, const QChart* chart, const QValueAxis* style,
                                    QString title, bool right)
    : QWidget(viewport), chart_(chart), title_(std::move(title)), bRight_(right) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    font_ = style->labelsFont();
    titleFont_ = style->titleFont();
    colour_ = style->labelsBrush().color();
    titleColour_ = style->titleBrush().color();
    line_ = style->linePen();
    line_.setCosmetic(true);
}

void ChartWindow::ScaleStrip::Fit(const QRectF& plot, int below, int margin) {
    plot_ = plot;
    const int w = margin - 16;
    const int x = bRight_ ? int(plot.right()) + 1 : int(plot.left()) - w;
    setGeometry(x, int(plot.top()) - 8, w, int(plot.height()) + 9 + std::clamp(below, 0, 8));
}

void ChartWindow::ScaleStrip::Set(const Scale& s) {
    // Visibility is compared too: a strip still hidden may already hold an equal scale and must
    // yet be shown.
    if (s == scale_ && isVisible() == s.shown) return;
    scale_ = s;
    setVisible(s.shown);
    update();
}

void ChartWindow::ScaleStrip::SetTitle(const QString& t) {
    if (t == title_) return;
    title_ = t;
    update();
}

int ChartWindow::ScaleStrip::Needed() const {
    if (!scale_.shown) return 0;
    const QFontMetrics fm(font_);
    int widest = 0;
    for (const QString& l : scale_.Labels()) widest = std::max(widest, fm.horizontalAdvance(l));
    // With this sum as margin, Fit makes the strip 16 narrower and paintEvent takes off 6, the
    // title column and 2, leaving widest + 2 for the text.
    return 16 + TitleColumn() + 4 + widest + 6;
}

void ChartWindow::ScaleStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), chart_->backgroundBrush());
    // In the plot area's frame: (0, 0) is its top left corner.
    const QRectF plot(0, 0, plot_.width(), plot_.height());
    p.translate(plot_.left() - x(), plot_.top() - y());
    const double edge = bRight_ ? plot.right() : plot.left();
    const double dir = bRight_ ? 1 : -1;
    p.setFont(font_);
    const QFontMetrics fm(font_);
    // The labels stay clear of the title's column along the outer edge.
    const double w = width() - 6 - TitleColumn() - 2;
    scale_.EachTick([&](double v) {
        const double at = std::round(scale_.Y(plot, v));
        p.setPen(line_);
        p.drawLine(QPointF(edge, at), QPointF(edge + dir * 4, at));
        p.setPen(colour_);
        const QString text = scale_.Label(v);
        const QRectF box(bRight_ ? edge + 6 : edge - 6 - w, at - fm.height() / 2.0, w, fm.height());
        p.drawText(box, (bRight_ ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
    });
    // The title along the outer edge, read from below.
    p.resetTransform();
    p.setFont(titleFont_);
    p.setPen(titleColour_);
    const QFontMetrics tm(titleFont_);
    // The origin becomes the title's baseline at half height, so that after the quarter turn the
    // text box starts 1 pixel inside the outer edge on either side.
    p.translate(bRight_ ? width() - 1 - tm.ascent() : tm.ascent() + 1, height() / 2.0);
    p.rotate(bRight_ ? 90 : -90);
    // A title longer than the pane is high is cut with an ellipsis.
    const QString title = tm.elidedText(title_, Qt::ElideRight, height() - 4);
    p.drawText(QRectF(-height() / 2.0, -tm.ascent(), height(), tm.height()),
               Qt::AlignHCenter | Qt::AlignTop, title);
}

int ChartWindow::ScaleStrip::TitleColumn() const { return QFontMetrics(titleFont_).height() + 1; }
