#pragma once
// "Программа": the non-modal window of the run program. It chooses one of the profile's
// programs and shows the stage, its elapsed time, its end condition and how far it is, the
// volume of each fraction, with "Старт", "Пауза"/"Продолжить", "Следующий этап" and
// "Закончить". The main window owns the runner; this window only shows it and asks the main
// window to start or end it. A program never starts by itself.
#include <QDialog>
#include <QString>

#include "program/ProgramRunner.h"

class MainDlg;
class QComboBox;
class QLabel;
class QPushButton;

class ProgramDlg : public QDialog {
    Q_OBJECT
public:
    explicit ProgramDlg(MainDlg& main);

    // The profile's programs again into the choice (the one chosen kept when it still exists).
    void LoadNames();
    // Everything from the runner as it is now; the main window calls it after each step.
    void Show();
    // A line below the buttons: why a start or a resume was refused, how the program ended.
    void SetMessage(const QString& text);

    // "нагрев", "стабилизация", "головы", "тело", "хвосты", "окончание".
    static QString StageName(StageKind k);
    // The end reason's words for a user ("completed" -> "выполнена", ...).
    static QString EndReasonText(const std::string& reason);

    QComboBox* Choice() const { return choice_; }
    QLabel* StateLabel() const { return state_; }
    QLabel* StageLabel() const { return stage_; }
    QLabel* ElapsedLabel() const { return elapsed_; }
    QLabel* ConditionLabel() const { return condition_; }
    QLabel* ProgressLabel() const { return progress_; }
    QLabel* VolumesLabel() const { return volumes_; }
    QLabel* MessageLabel() const { return message_; }
    QPushButton* StartButton() const { return btnStart_; }
    QPushButton* HoldButton() const { return btnHold_; }
    QPushButton* NextButton() const { return btnNext_; }
    QPushButton* EndButton() const { return btnEnd_; }

public slots:
    void OnStart();
    void OnHold();  // "Пауза" while it runs, "Продолжить" while it is held
    void OnNext();
    void OnEnd();

private:
    QString ConditionText(const RunProgram& p, int stage) const;
    QString ProgressText(const ProgramRunner& r) const;
    QString VolumesText(const ProgramRunner& r) const;

    MainDlg& main_;
    QComboBox* choice_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* stage_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* condition_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* volumes_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* btnStart_ = nullptr;
    QPushButton* btnHold_ = nullptr;
    QPushButton* btnNext_ = nullptr;
    QPushButton* btnEnd_ = nullptr;
};
