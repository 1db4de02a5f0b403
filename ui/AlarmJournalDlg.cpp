#include "ui/AlarmJournalDlg.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "alarms/AlarmLifecycle.h"
#include "ui/CoreTexts.h"

AlarmJournalDlg::AlarmJournalDlg(const AlarmLifecycle& alarms, const QString& filePath,
                                 QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AlarmJournalDlg"));
    setWindowTitle(tr("Журнал аварий"));
    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName(QStringLiteral("tblAlarmJournal"));
    table_->setAccessibleName(tr("Журнал аварий"));
    table_->setHorizontalHeaderLabels({tr("Время"), tr("Событие"), tr("Авария"), tr("Текст")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    auto* file = new QLabel(
        filePath.isEmpty() ? tr("Файл журнала: нет") : tr("Файл журнала: %1").arg(filePath), this);
    file->setObjectName(QStringLiteral("lblAlarmJournalFile"));
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(table_);
    lay->addWidget(file);
    lay->addWidget(buttons);
    resize(640, 320);
    for (const AlarmEvent& e : alarms.Events()) Append(e);
}

QString AlarmJournalDlg::EventText(AlarmEvent::Type type) {
    switch (type) {
        case AlarmEvent::Type::Alarm:
            return tr("Авария");
        case AlarmEvent::Type::Clear:
            return tr("Снята");
        case AlarmEvent::Type::Ack:
            return tr("Квитирована");
    }
    return {};
}

void AlarmJournalDlg::Append(const AlarmEvent& e) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(e.Time.time_since_epoch()).count());
    const QString cells[4] = {when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                              EventText(e.Event), QString::fromLatin1(AlarmKindName(e.Kind)),
                              CoreText(e.Text)};
    for (int c = 0; c < 4; ++c) table_->setItem(row, c, new QTableWidgetItem(cells[c]));
    table_->resizeColumnsToContents();
    table_->scrollToBottom();
}
