#pragma once
// "Журнал аварий": every alarm event since the program started, newest last; non-modal.
#include <QDialog>

#include "alarms/AlarmEvent.h"

class AlarmLifecycle;
class QTableWidget;

class AlarmJournalDlg : public QDialog, public AlarmListener {
    Q_OBJECT
public:
    AlarmJournalDlg(const AlarmLifecycle& alarms, const QString& filePath, QWidget* parent);

    void OnAlarmEvent(const AlarmEvent& event) override { Append(event); }
    void OnAlarmAcknowledged(const AlarmEvent& event) override { Append(event); }

    QTableWidget* Table() const { return table_; }
    // "Авария", "Снята", "Квитирована".
    static QString EventText(AlarmEvent::Type type);

private:
    void Append(const AlarmEvent& event);

    QTableWidget* table_;
};
