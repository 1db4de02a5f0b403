#include "ui/Dial_PidShow.h"

#include <QFontDatabase>

#include "settings/CNumber.h"
#include "ui/DdxSupport.h"
#include "ui_Dial_PidShow.h"

namespace {
QString Fixed(double v) { return QString::fromStdString(CFormat("%8.2f", v)); }
}  // namespace

Dial_PidShow::Dial_PidShow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui_(std::make_unique<Ui::Dial_PidShow>()) {
    ui_->setupUi(this);
    NameFieldsAfterLabels(this);
    // The edits keep their blanks: "    4.00" stays eight characters wide.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->setFont(fixed);
}

Dial_PidShow::~Dial_PidShow() = default;

void Dial_PidShow::ShowValues(const PidData& pid, double current, double dif, double prop,
                              double res) {
    CuVal = current;
    Delta = pid.bOutInverse ? current - pid.SeVal : pid.SeVal - current;
    Dif = dif;
    Res = res;
    Prop = prop;
    Int = pid.Int;
    SeVal = pid.SeVal;
    OldVal = pid.OldVal;
    UpdateData();
}

void Dial_PidShow::UpdateData() {
    Ui::Dial_PidShow& u = *ui_;
    u.CuValEdit->setText(Fixed(CuVal));
    u.DeltaEdit->setText(Fixed(Delta));
    u.DifEdit->setText(Fixed(Dif));
    u.IntEdit->setText(Fixed(Int));
    u.ResEdit->setText(Fixed(Res));
    u.PropEdit->setText(Fixed(Prop));
    u.SeValEdit->setText(Fixed(SeVal));
    u.OldValEdit->setText(Fixed(OldVal));
}
