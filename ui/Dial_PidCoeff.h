#pragma once
// The coefficients dialog of one PID regulator: its three coefficients, the signal and output
// limits, the inversion flag, the anti-wind-up flag and the measurement filter. OK copies the ten
// settings into the regulator; Cancel and the close box leave it as it was. The running values
// (SeVal, OldVal, Int) are never touched.
#include <QDialog>
#include <memory>
#include <string>

#include "regulation/Pid.h"
#include "settings/PresetKeys.h"

class Controller;
class QLineEdit;
namespace Ui {
class Dial_PidCoeff;
}

class Dial_PidCoeff : public QDialog {
    Q_OBJECT
public:
    // Copies the ten settings of `target`; the caption becomes `title`.
    Dial_PidCoeff(PidData& target, const std::string& title, QWidget* parent = nullptr);
    ~Dial_PidCoeff() override;

    // Runs the dialog modally on `target`, or shows "Нет ПИД в этом режиме" when it is null.
    static void Run(PidData* target, const std::string& title, QWidget* parent);
    // Handlers of the two "ПИД параметры" buttons (1055 draw-off, 1056 heater): the main window's
    // fields are pulled first (validated); on a refused field nothing further happens.
    static void OnPidClapParams(Controller& controller, QWidget* parent);
    static void OnPidBakParams(Controller& controller, QWidget* parent);

    // Fields to controls (false) or controls to fields with validation (true). On a refusal the
    // prompt has been shown, the failing field has the focus, and false is returned.
    bool UpdateData(bool bSaveAndValidate);

    // The working copies.
    int bOutInverse;
    int bAntiWindup;
    double dOutHLim, dHLim, dLowLim, dOutLLim, K_Prop, K_Dif, K_Int, dFilterT;

public slots:
    void accept() override;

private:
    // Takes the field's number into `value`; a bounded range refuses a number outside it.
    bool ExchangeDouble(QLineEdit* edit, double& value, const KeyRange& range);

    PidData& target_;
    std::string title_;
    std::unique_ptr<Ui::Dial_PidCoeff> ui_;
};
