#include "ui/TransientNote.h"

#include <QAccessible>
#include <QApplication>

TransientNote::TransientNote(QWidget* parent) : QLabel(parent) {
    // Room for one line from the start, so that the window does not move when a note comes.
    setMinimumHeight(fontMetrics().height());
    clear_.setSingleShot(true);
    connect(&clear_, &QTimer::timeout, this, [this] {
        clear();
        bFailed_ = false;
    });
}

void TransientNote::ShowDone(const QString& text) { Show(text, false); }

void TransientNote::ShowFailed(const QString& text) { Show(text, true); }

void TransientNote::Show(const QString& text, bool failed) {
    bFailed_ = failed;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText,
                 failed ? QColor(Qt::red).darker(130)
                        : QApplication::palette(this).color(QPalette::WindowText));
    setPalette(pal);
    setText(text);
    // A screen reader announces the note like a status line.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    if (failed)
        clear_.stop();
    else
        clear_.start(duration_);
}
