#pragma once
// "Автонастройка...": a button beside each "ПИД параметры" button, enabled while monitoring runs
// with that loop switched on in a mode with a regulator, and the non-modal window "Автонастройка"
// of one experiment: its progress, "Прервать", and at the end the proposed coefficients beside
// the current ones with "Применить" and "Отказаться". The main window stays usable throughout.
#include <QDialog>
#include <QObject>
#include <memory>

#include "controller/AutoTune.h"

class ColumnRun;
class QComboBox;
class QLabel;
class QPushButton;
class MainDlg;

class AutoTuneDlg : public QDialog {
    Q_OBJECT
public:
    // Starts the run's experiment on `loop` at once (an alarm aborts it there); Failed() says
    // whether it could not.
    AutoTuneDlg(ColumnRun& run, Loop loop, QWidget* parent);
    ~AutoTuneDlg() override;  // a running experiment is aborted

    bool Failed() const { return !error_.isEmpty(); }
    const QString& Error() const { return error_; }
    AutoTune& Tune() { return *tune_; }
    QLabel* Progress() const { return progress_; }
    QLabel* Result() const { return result_; }
    // The rule of the proposal: the loop's by default, another at any time before "Применить".
    QComboBox* RuleBox() const { return rule_; }
    QPushButton* AbortButton() const { return btnAbort_; }
    QPushButton* ApplyButton() const { return btnApply_; }
    QPushButton* RefuseButton() const { return btnRefuse_; }

public slots:
    void OnAbort();   // "Прервать"
    void OnApply();   // "Применить": the proposal into the regulator, and closes
    void OnRefuse();  // "Отказаться": the old coefficients stay, and closes

protected:
    void reject() override;  // Esc and the close box: as "Прервать", then closes

private:
    void Show();
    TuneRule SelectedRule() const;

    ColumnRun& run_;
    AutoTune* tune_ = nullptr;  // the run's
    QString error_;
    QLabel* progress_ = nullptr;
    QLabel* result_ = nullptr;
    QComboBox* rule_ = nullptr;
    QPushButton* btnAbort_ = nullptr;
    QPushButton* btnApply_ = nullptr;
    QPushButton* btnRefuse_ = nullptr;
};

// The two buttons in the main window and the one window of a running experiment.
class AutoTuneButtons : public QObject, public TickListener {
    Q_OBJECT
public:
    explicit AutoTuneButtons(MainDlg& dlg);
    ~AutoTuneButtons() override;

    QPushButton* Button(Loop loop) const { return loop == Loop::Heater ? bak_ : clap_; }
    // The window of the experiment, while it is open.
    AutoTuneDlg* Window() const { return wnd_.get(); }
    // Enables each button as its loop allows.
    void Refresh();
    void Open(Loop loop);

    void OnTickRecord(const TickRecord&) override { Refresh(); }

private:
    MainDlg& dlg_;
    QPushButton* bak_ = nullptr;
    QPushButton* clap_ = nullptr;
    std::unique_ptr<AutoTuneDlg> wnd_;
};
