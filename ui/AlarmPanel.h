#pragma once
// The alarm line of the main window: the newest raised alarm with the count of the others (or
// "Аварий нет"), "Квитировать" and "Звуковой сигнал"; a click on the text opens the journal
// window. It shows what the alarm lifecycle holds and decides nothing itself.
#include <QLabel>
#include <QWidget>
#include <functional>

class AlarmLifecycle;
class QCheckBox;
class QPushButton;

// A label that reports a click (and Enter or Space when it has the focus).
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class AlarmPanel : public QWidget {
    Q_OBJECT
public:
    AlarmPanel(AlarmLifecycle& alarms, QWidget* parent = nullptr);

    // The text and the button from the lifecycle's state.
    void Refresh();

    ClickableLabel* Summary() const { return summary_; }
    QPushButton* AckButton() const { return ack_; }
    QCheckBox* BeepBox() const { return beep_; }

signals:
    void journalRequested();
    void acknowledged();
    void beepToggled(bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The summary in the label's width: the newest alarm shortened, the count of the others kept.
    void ShowSummary();
    QString StateText() const;    // "(активна)", with ", ещё N" when more are shown
    QString SummaryText() const;  // the whole line, in the window's language

    AlarmLifecycle& alarms_;
    ClickableLabel* summary_;
    QPushButton* ack_;
    QCheckBox* beep_;
};
