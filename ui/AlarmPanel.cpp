#include "ui/AlarmPanel.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "alarms/AlarmLifecycle.h"

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void ClickableLabel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

AlarmPanel::AlarmPanel(AlarmLifecycle& alarms, QWidget* parent) : QWidget(parent), alarms_(alarms) {
    setObjectName(QStringLiteral("alarmPanel"));
    summary_ = new ClickableLabel(this);
    summary_->setObjectName(QStringLiteral("lblAlarmSummary"));
    summary_->setCursor(Qt::PointingHandCursor);
    summary_->setFocusPolicy(Qt::StrongFocus);
    summary_->setAccessibleName(QStringLiteral("Аварии"));
    // As wide as the column gives; the text is fitted to that width.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    ack_ = new QPushButton(QStringLiteral("Квитировать"), this);
    ack_->setObjectName(QStringLiteral("btnAlarmAck"));
    ack_->setAccessibleName(QStringLiteral("Квитировать"));
    ack_->setAccessibleDescription(QStringLiteral("квитировать все показанные аварии"));
    ack_->setAutoDefault(false);
    beep_ = new QCheckBox(QStringLiteral("Звуковой сигнал"), this);
    beep_->setObjectName(QStringLiteral("chkAlarmBeep"));
    beep_->setAccessibleName(QStringLiteral("Звуковой сигнал"));
    beep_->setAccessibleDescription(QStringLiteral("зуммер блока при авариях"));
    beep_->setChecked(alarms_.Settings.bBeep != 0);
    summary_->setMinimumWidth(std::max(ack_->sizeHint().width(), beep_->sizeHint().width()));
    // Two lines' room from the start, so that the window does not move when an alarm comes.
    QFont bold = summary_->font();
    bold.setBold(true);
    summary_->setMinimumHeight(2 * QFontMetrics(bold).lineSpacing());

    // One above the other: the column keeps the width of the group "Мониторинг".
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(summary_);
    lay->addWidget(ack_, 0, Qt::AlignLeft);
    lay->addWidget(beep_);

    connect(summary_, &ClickableLabel::clicked, this, &AlarmPanel::journalRequested);
    connect(ack_, &QPushButton::clicked, this, &AlarmPanel::acknowledged);
    connect(beep_, &QCheckBox::toggled, this, &AlarmPanel::beepToggled);
    Refresh();
}

void AlarmPanel::Refresh() {
    const QString full = QString::fromStdString(alarms_.SummaryText());
    const bool any = !alarms_.ShownAlarms().empty();
    // The whole text in the tooltip and for screen readers.
    summary_->setToolTip(full + QStringLiteral("\nЩелчок: журнал аварий"));
    summary_->setAccessibleDescription(full);
    QPalette pal = summary_->palette();
    pal.setColor(QPalette::WindowText, alarms_.AnyUnacknowledged()
                                           ? QColor(0xC0, 0, 0)
                                           : palette().color(QPalette::WindowText));
    summary_->setPalette(pal);
    QFont f = summary_->font();
    f.setBold(any);
    summary_->setFont(f);
    ShowSummary();  // in the font it is shown in
    ack_->setEnabled(alarms_.AnyUnacknowledged());
}

void AlarmPanel::ShowSummary() {
    const auto shown = alarms_.ShownAlarms();
    if (shown.empty()) {
        summary_->setText(QString::fromStdString(alarms_.SummaryText()));
        return;
    }
    const QString onset = QString::fromStdString(shown.front().Onset.Text);
    const QString state =
        QStringLiteral("(%1)").arg(AlarmLifecycle::StateText(shown.front().state)) +
        (shown.size() > 1 ? QStringLiteral(", ещё %1").arg(shown.size() - 1) : QString());
    const QFontMetrics fm = summary_->fontMetrics();
    const int room = std::max(0, summary_->width());
    const QString one = onset + QLatin1Char(' ') + state;
    // One line where it fits, else the reading on the first and its state on the second: the
    // value and the limit are never cut where the two lines hold them.
    if (fm.horizontalAdvance(one) <= room)
        summary_->setText(one);
    else
        summary_->setText(fm.elidedText(onset, Qt::ElideRight, room) + QLatin1Char('\n') +
                          fm.elidedText(state, Qt::ElideRight, room));
}

void AlarmPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ShowSummary();
}
