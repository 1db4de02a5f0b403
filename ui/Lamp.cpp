/*
 * Paints the lamp and keeps its picture, tooltip and accessible description in step: the
 * constructor and both setters finish in Refresh, which derives them from state_ and the caption.
 */
#include "ui/Lamp.h"

#include <QPainter>

Lamp::Lamp(QWidget* parent) : QLabel(parent) {
    setFixedSize(kSize, kSize);
    Refresh();
}

void Lamp::SetState(int state) {
    if (state < -1 || state > 1 || state == state_) return;
    state_ = state;
    Refresh();
}

void Lamp::SetCaption(const QString& caption) {
    // The accessible name is where the caption is kept; Refresh reads it back for the tooltip.
    setAccessibleName(caption);
    Refresh();
}

QString Lamp::StateText(int state) {
    switch (state) {
        case 0:
            return tr("норма");
        case 1:
            return tr("авария");
        default:
            return tr("не используется");
    }
}

QPixmap Lamp::Pixmap(int state) {
    const QColor fill = state == 1   ? QColor(255, 0, 0)
                        : state == 0 ? QColor(0, 255, 0)
                                     : QColor(255, 255, 0);
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::black);
    QPainter p(&pm);
    // Leaves the black fill as a one-pixel border: 17 - 2 = 15 coloured pixels, from 1 to 15.
    p.fillRect(1, 1, kSize - 2, kSize - 2, fill);
    return pm;
}

void Lamp::Refresh() {
    setPixmap(Pixmap(state_));
    setAccessibleDescription(StateText(state_));
    setToolTip(accessibleName().isEmpty() ? StateText(state_)
                                          : accessibleName() + ": " + StateText(state_));
}
