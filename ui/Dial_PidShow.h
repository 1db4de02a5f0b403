#pragma once
// The live-values window: the values of the latest PID step, fed by the regulator on every step
// and shown while monitoring runs. Modeless; hidden until shown; its caption is always "Dialog".
#include <QDialog>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "regulation/Pid.h"

namespace Ui {
class Dial_PidShow;
}
class QComboBox;

class Dial_PidShow : public QDialog, public PidObserver {
    Q_OBJECT
public:
    explicit Dial_PidShow(QWidget* parent = nullptr);
    ~Dial_PidShow() override;

    void ShowValues(const PidData& pid, double current, double dif, double prop,
                    double res) override;

    // Fields to controls, each as "%8.2f".
    void UpdateData();

    // The caption above the fields names the regulator of the last step by the title given here;
    // each named regulator is also a choice of the list "Показывать" beside it.
    void NameRegulator(const PidData* pid, const QString& title);
    QString RegulatorCaption() const;
    // "Показывать": "последний шаг" (the default: whichever regulator stepped last, the draw-off
    // when both run), or one named regulator, whose steps alone are then shown.
    QComboBox* ShowChoice() const { return choice_; }
    // Places the window beside `main` (right, else left, else below, else above) where it fits
    // on main's screen, so that it covers none of main's fields.
    void PlaceBeside(const QWidget* main);

    double CuVal = 0.0, Delta = 0.0, Dif = 0.0, Int = 0.0, Res = 0.0, Prop = 0.0, SeVal = 0.0,
           OldVal = 0.0;

private:
    std::unique_ptr<Ui::Dial_PidShow> ui_;
    std::vector<std::pair<const PidData*, QString>> names_;
    QComboBox* choice_ = nullptr;
};
