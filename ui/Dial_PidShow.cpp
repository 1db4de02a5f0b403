#include "ui/Dial_PidShow.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QScreen>
#include <algorithm>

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
    // Which regulator, beside its caption: with both loops running each tick shows the
    // draw-off's step last.
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->removeWidget(ui_->RegulatorLabel);
    grid->addWidget(ui_->RegulatorLabel, 0, 0, 1, 2);
    choice_ = new QComboBox(this);
    choice_->setObjectName(QStringLiteral("cbShowRegulator"));
    choice_->addItem(tr("последний шаг"));
    // As wide as the fields below it: the window stays small enough to stand beside the main one.
    choice_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice_->setMinimumContentsLength(8);
    choice_->setAccessibleName(tr("Показывать"));
    choice_->setToolTip(tr("Показывать: последний шаг или шаги одного регулятора"));
    grid->addWidget(choice_, 0, 2, 1, 2);
}

Dial_PidShow::~Dial_PidShow() = default;

void Dial_PidShow::ShowValues(const PidData& pid, double current, double dif, double prop,
                              double res) {
    const int chosen = choice_->currentIndex();
    if (chosen > 0 && chosen <= int(names_.size()) && names_[chosen - 1].first != &pid) return;
    for (const auto& [named, title] : names_)
        if (named == &pid && ui_->RegulatorLabel->text() != title)
            ui_->RegulatorLabel->setText(title);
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

void Dial_PidShow::NameRegulator(const PidData* pid, const QString& title) {
    names_.emplace_back(pid, title);
    choice_->addItem(title);
}

QString Dial_PidShow::RegulatorCaption() const { return ui_->RegulatorLabel->text(); }

void Dial_PidShow::PlaceBeside(const QWidget* main) {
    if (!main) return;
    const QScreen* screen = main->screen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QRect m = main->frameGeometry();
    // The frame's size once shown; before that the hint plus the frame the main window has.
    const QSize own =
        isVisible() ? frameGeometry().size() : sizeHint() + (m.size() - main->geometry().size());
    const int gap = 8;
    const QPoint candidates[] = {
        {m.right() + 1 + gap, m.top()},
        {m.left() - gap - own.width(), m.top()},
        {m.left(), m.bottom() + 1 + gap},
        {m.left(), m.top() - gap - own.height()},
    };
    for (const QPoint& at : candidates) {
        if (avail.contains(QRect(at, own))) {
            move(at);
            return;
        }
    }
    // No room beside it: the bottom corner of the screen on the side with more room, over the
    // main window's buttons rather than its readings.
    const int right = avail.right() - m.right();
    const int left = m.left() - avail.left();
    const int x = right >= left ? avail.right() + 1 - own.width() : avail.left();
    move(std::max(x, avail.left()), std::max(avail.top(), avail.bottom() + 1 - own.height()));
}
