#include "ui/Dial_PidCoeff.h"

#include "controller/Controller.h"
#include "ui/CoreTexts.h"
#include "ui/DdxSupport.h"
#include "ui/MessageHook.h"
#include "ui_Dial_PidCoeff.h"

Dial_PidCoeff::Dial_PidCoeff(PidData& target, const std::string& title, QWidget* parent)
    : QDialog(parent),
      bOutInverse(target.bOutInverse),
      bAntiWindup(target.bAntiWindup),
      dOutHLim(target.dOutHLim),
      dHLim(target.dHLim),
      dLowLim(target.dLowLim),
      dOutLLim(target.dOutLLim),
      K_Prop(target.K_Prop),
      K_Dif(target.K_Dif),
      K_Int(target.K_Int),
      dFilterT(target.dFilterT),
      target_(target),
      title_(title),
      ui_(std::make_unique<Ui::Dial_PidCoeff>()) {
    ui_->setupUi(this);
    NameFieldsAfterLabels(this);
    connect(ui_->okButton, &QPushButton::clicked, this, &Dial_PidCoeff::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &Dial_PidCoeff::reject);
    UpdateData(false);
    setWindowTitle(CoreText(title_));
}

Dial_PidCoeff::~Dial_PidCoeff() = default;

bool Dial_PidCoeff::ExchangeDouble(QLineEdit* edit, double& value, const KeyRange& range) {
    double v = 0.0;
    if (!ParseDdxDouble(edit->text(), v)) {
        FailField(this, edit, QStringLiteral("Please enter a number."));
        return false;
    }
    if (range.Bounded() && (v < range.min || v > range.max)) {
        FailField(this, edit,
                  QStringLiteral("Please enter a number between %1 and %2.")
                      .arg(FormatDdxDouble(range.min), FormatDdxDouble(range.max)));
        return false;
    }
    value = v;
    return true;
}

bool Dial_PidCoeff::UpdateData(bool bSaveAndValidate) {
    Ui::Dial_PidCoeff& u = *ui_;
    if (!bSaveAndValidate) {
        u.bOutInverseCheck->setChecked(bOutInverse != 0);
        u.bAntiWindupCheck->setChecked(bAntiWindup != 0);
        u.dOutHLimEdit->setText(FormatDdxDouble(dOutHLim));
        u.dHLimEdit->setText(FormatDdxDouble(dHLim));
        u.dLowLimEdit->setText(FormatDdxDouble(dLowLim));
        u.dOutLLimEdit->setText(FormatDdxDouble(dOutLLim));
        u.K_PropEdit->setText(FormatDdxDouble(K_Prop));
        u.K_DifEdit->setText(FormatDdxDouble(K_Dif));
        u.K_IntEdit->setText(FormatDdxDouble(K_Int));
        u.dFilterTEdit->setText(FormatDdxDouble(dFilterT));
        return true;
    }
    // The order of exchange decides which refused field is reported first.
    bOutInverse = u.bOutInverseCheck->isChecked() ? 1 : 0;
    bAntiWindup = u.bAntiWindupCheck->isChecked() ? 1 : 0;
    auto exchange = [this](QLineEdit* edit, double& value, double PidData::*field) {
        return ExchangeDouble(edit, value, PidFieldRange(field));
    };
    return exchange(u.dOutHLimEdit, dOutHLim, &PidData::dOutHLim) &&
           exchange(u.dHLimEdit, dHLim, &PidData::dHLim) &&
           exchange(u.dLowLimEdit, dLowLim, &PidData::dLowLim) &&
           exchange(u.dOutLLimEdit, dOutLLim, &PidData::dOutLLim) &&
           exchange(u.K_PropEdit, K_Prop, &PidData::K_Prop) &&
           exchange(u.K_DifEdit, K_Dif, &PidData::K_Dif) &&
           exchange(u.K_IntEdit, K_Int, &PidData::K_Int) &&
           exchange(u.dFilterTEdit, dFilterT, &PidData::dFilterT);
}

void Dial_PidCoeff::accept() {
    if (!UpdateData(true)) return;
    target_.bOutInverse = bOutInverse;
    target_.bAntiWindup = bAntiWindup;
    target_.dOutHLim = dOutHLim;
    target_.dHLim = dHLim;
    target_.dLowLim = dLowLim;
    target_.dOutLLim = dOutLLim;
    target_.K_Prop = K_Prop;
    target_.K_Dif = K_Dif;
    target_.K_Int = K_Int;
    target_.dFilterT = dFilterT;
    QDialog::accept();
}

void Dial_PidCoeff::Run(PidData* target, const std::string& title, QWidget* parent) {
    if (!target) {
        ShowMessageBox(parent, tr("Нет ПИД в этом режиме"));
        return;
    }
    Dial_PidCoeff dialog(*target, title, parent);
    dialog.exec();
}

void Dial_PidCoeff::OnPidClapParams(Controller& controller, QWidget* parent) {
    if (!controller.UpdateData(true)) return;
    std::string title;
    PidData* target = controller.PidClapTarget(title);
    Run(target, title, parent);
}

void Dial_PidCoeff::OnPidBakParams(Controller& controller, QWidget* parent) {
    if (!controller.UpdateData(true)) return;
    std::string title;
    PidData* target = controller.PidBakTarget(title);
    Run(target, title, parent);
}
