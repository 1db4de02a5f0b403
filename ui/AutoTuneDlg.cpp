#include "ui/AutoTuneDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "run/ColumnRun.h"
#include "ui/CoreTexts.h"
#include "ui/MainDlg.h"

namespace {

QString Number(double v) { return QString::number(v, 'g', 4); }

QString LoopTitle(const Controller& c, Loop loop) {
    const bool heater = loop == Loop::Heater;
    const PresetRegulator* r = LoopRegulator(heater, heater ? c.BakMode : c.SlivMode);
    return CoreText((r ? *r : kPresetRegulators[heater ? 1 : 2]).title);
}

// The reasons the core gives, as the window says them.
QString ReasonText(const std::string& reason) {
    static const struct {
        const char* core;
        const char* shown;
    } texts[] = {
        {"the value left the setpoint band",
         QT_TRANSLATE_NOOP("AutoTuneDlg", "величина вышла за допустимую полосу")},
        {"the time limit", QT_TRANSLATE_NOOP("AutoTuneDlg", "истекло время")},
        {"the loop was switched off", QT_TRANSLATE_NOOP("AutoTuneDlg", "контур выключен")},
        {"monitoring was switched off", QT_TRANSLATE_NOOP("AutoTuneDlg", "мониторинг выключен")},
        {"link halt", QT_TRANSLATE_NOOP("AutoTuneDlg", "Ошибка связи")},
        {"data halt", QT_TRANSLATE_NOOP("AutoTuneDlg", "Ошибка данных")},
        {"cancelled", QT_TRANSLATE_NOOP("AutoTuneDlg", "прервано")},
        {"closed", QT_TRANSLATE_NOOP("AutoTuneDlg", "окно закрыто")},
        {"alarm", QT_TRANSLATE_NOOP("AutoTuneDlg", "авария")},
    };
    for (const auto& t : texts)
        if (reason == t.core) return QCoreApplication::translate("AutoTuneDlg", t.shown);
    if (reason.rfind("alarm: ", 0) == 0)
        return QCoreApplication::translate("AutoTuneDlg", "авария: ") + CoreText(reason.substr(7));
    return QString::fromStdString(reason);
}

}  // namespace

AutoTuneDlg::AutoTuneDlg(ColumnRun& run, Loop loop, QWidget* parent)
    : QDialog(parent, Qt::Window), run_(run) {
    const Controller& c = run.Ctl();
    setWindowTitle(tr("Автонастройка"));
    setModal(false);
    auto* lay = new QVBoxLayout(this);
    auto* title = new QLabel(LoopTitle(c, loop), this);
    lay->addWidget(title);
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("lblTuneProgress"));
    lay->addWidget(progress_);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("lblTuneResult"));
    result_->setTextFormat(Qt::PlainText);
    lay->addWidget(result_);
    auto* ruleRow = new QHBoxLayout;
    auto* ruleLabel = new QLabel(tr("Правило:"), this);
    rule_ = new QComboBox(this);
    rule_->setObjectName(QStringLiteral("cmbTuneRule"));
    for (TuneRule r : {TuneRule::Amigo, TuneRule::Simc, TuneRule::TyreusLuyben,
                       TuneRule::ZieglerNichols, TuneRule::ShortIntegral})
        rule_->addItem(QString::fromLatin1(TuneRuleName(r)), static_cast<int>(r));
    rule_->setCurrentIndex(rule_->findData(static_cast<int>(AutoTune::DefaultRule(loop))));
    ruleLabel->setBuddy(rule_);
    ruleRow->addWidget(ruleLabel);
    ruleRow->addWidget(rule_, 1);
    lay->addLayout(ruleRow);
    auto* buttons = new QHBoxLayout;
    btnAbort_ = new QPushButton(tr("Прервать"), this);
    btnApply_ = new QPushButton(tr("Применить"), this);
    btnRefuse_ = new QPushButton(tr("Отказаться"), this);
    for (QPushButton* b : {btnAbort_, btnApply_, btnRefuse_}) {
        b->setAutoDefault(false);
        b->setAccessibleName(b->text());
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    connect(btnAbort_, &QPushButton::clicked, this, &AutoTuneDlg::OnAbort);
    connect(btnApply_, &QPushButton::clicked, this, &AutoTuneDlg::OnApply);
    connect(btnRefuse_, &QPushButton::clicked, this, &AutoTuneDlg::OnRefuse);

    std::string error;
    // As the terminal's: the wait for the value to settle and the noise first.
    AutoTuneOptions options;
    options.rule = SelectedRule();
    const bool begun = run_.StartTuning(loop, options, error);
    tune_ = run_.Tuning();
    if (!begun)
        error_ = QString::fromStdString(error);
    else
        tune_->OnProgress = [this](const AutoTune&) { Show(); };
    connect(rule_, &QComboBox::currentIndexChanged, this, [this] {
        tune_->SetRule(SelectedRule());
        Show();
    });
    Show();
}

TuneRule AutoTuneDlg::SelectedRule() const {
    return static_cast<TuneRule>(rule_->currentData().toInt());
}

AutoTuneDlg::~AutoTuneDlg() {
    tune_->OnProgress = nullptr;
    run_.AbortTuning("closed");
}

void AutoTuneDlg::Show() {
    const RelayTuner& t = tune_->Tuner();
    const int s = static_cast<int>(tune_->Settling() ? tune_->SettleElapsedS() : tune_->ElapsedS());
    const bool measured = !tune_->Settling() && tune_->Noise() > 0;
    progress_->setText(
        tr("Полупериодов: %1   Ku: %2   Tu: %3 с   Время: %4:%5")
            .arg(t.HalfPeriods())
            .arg(t.Ku() > 0 ? Number(t.Ku()) : QStringLiteral("—"))
            .arg(t.TuS() > 0 ? QString::number(t.TuS(), 'f', 0) : QStringLiteral("—"))
            .arg(s / 60)
            .arg(s % 60, 2, 10, QLatin1Char('0')) +
        (measured || tune_->RelayStarted()
             ? tr("\nШум: %1   Зона: %2   Шаг: %3 %")
                   .arg(Number(tune_->Noise()), Number(tune_->Hysteresis()),
                        Number(tune_->StepPct()))
             : QString()));
    if (Failed()) {
        result_->setText(tr("Не запущена: ") + ReasonText(error_.toStdString()));
    } else if (tune_->Settling()) {
        result_->setText(tr("ожидание установления…"));
    } else if (tune_->Running()) {
        result_->setText(tr("Идёт эксперимент..."));
    } else if (tune_->Refused()) {
        result_->setText(tr("Не запущена: ") + ReasonText(tune_->Reason()) +
                         tr("\nКоэффициенты не изменены."));
    } else if (tune_->Aborted()) {
        result_->setText(tr("Прервана: ") + ReasonText(tune_->Reason()) +
                         tr("\nКоэффициенты не изменены."));
    } else if (tune_->Done()) {
        const PidCoefficients o = tune_->Old(), p = tune_->Proposed();
        const ProcessModel m = tune_->Model();
        auto flag = [](int v) { return v ? tr("да") : tr("нет"); };
        result_->setText(tr("            Текущие   Предложенные\n"
                            "K_Prop   %1   %2\nK_Int    %3   %4\nK_Dif    %5   %6\n"
                            "Без накопления интеграла   %7   %8\n"
                            "Фильтр измерения, тактов   %9   %10")
                             .arg(Number(o.K_Prop), 8)
                             .arg(Number(p.K_Prop), 8)
                             .arg(Number(o.K_Int), 8)
                             .arg(Number(p.K_Int), 8)
                             .arg(Number(o.K_Dif), 8)
                             .arg(Number(p.K_Dif), 8)
                             .arg(flag(o.bAntiWindup), 4)
                             .arg(flag(p.bAntiWindup), 4)
                             .arg(Number(o.dFilterT), 4)
                             .arg(Number(p.dFilterT), 4) +
                         tr("\nПравило: ") + QString::fromLatin1(tune_->Rule()));
        result_->setText(result_->text() + tr("\nМодель: K=%1 L=%2 с T=%3 с")
                                               .arg(Number(m.K), QString::number(m.L, 'f', 1),
                                                    QString::number(m.T, 'f', 1)));
        // The noise over the whole experiment: the one the pressure's proposal is bounded by.
        result_->setText(result_->text() +
                         tr("\nШум за ожидание и реле: %1").arg(Number(tune_->RelayNoise())));
    }
    btnAbort_->setEnabled(tune_->Running());
    btnApply_->setEnabled(tune_->Done());
    btnRefuse_->setEnabled(tune_->Done());
}

void AutoTuneDlg::OnAbort() {
    run_.AbortTuning("cancelled");
    Show();
}

void AutoTuneDlg::OnApply() {
    run_.ApplyTuning();
    close();
}

void AutoTuneDlg::OnRefuse() { close(); }

void AutoTuneDlg::reject() {
    OnAbort();
    QDialog::reject();
}

AutoTuneButtons::AutoTuneButtons(MainDlg& dlg) : QObject(&dlg), dlg_(dlg) {
    // Each beside its "ПИД параметры" button, in the same cell of the group's grid.
    auto place = [&](int pidId, const char* name) {
        auto* pid = qobject_cast<QPushButton*>(dlg.Control(pidId));
        auto* button = new QPushButton(tr("Автонастройка..."), pid->parentWidget());
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(tr("Автонастройка"));
        auto* grid = qobject_cast<QGridLayout*>(pid->parentWidget()->layout());
        const int at = grid ? grid->indexOf(pid) : -1;
        if (at >= 0) {
            int row, col, rows, cols;
            grid->getItemPosition(at, &row, &col, &rows, &cols);
            grid->removeWidget(pid);
            auto* pair = new QHBoxLayout;
            pair->setContentsMargins(0, 0, 0, 0);
            pair->addWidget(pid);
            pair->addWidget(button);
            grid->addLayout(pair, row, col, rows, cols);
        }
        return button;
    };
    bak_ = place(IDC_PID_BAK, "btnTuneBak");
    clap_ = place(IDC_PID_CLAP, "btnTuneClap");
    connect(bak_, &QPushButton::clicked, this, [this] { Open(Loop::Heater); });
    connect(clap_, &QPushButton::clicked, this, [this] { Open(Loop::DrawOff); });
    // Switching a loop or monitoring acts between ticks: the buttons follow at once.
    for (int id : {IDC_BAK_ENABLE, IDC_SLIV_ENABLE, IDC_MONITOR})
        if (auto* box = qobject_cast<QCheckBox*>(dlg.Control(id)))
            connect(box, &QCheckBox::toggled, this,
                    [this] { QTimer::singleShot(0, this, [this] { Refresh(); }); });
    dlg.Ctl().AddTickListener(this);
    Refresh();
}

AutoTuneButtons::~AutoTuneButtons() {
    wnd_.reset();
    dlg_.Ctl().RemoveTickListener(this);
}

void AutoTuneButtons::Refresh() {
    const bool busy = wnd_ && wnd_->Tune().Running();
    for (Loop loop : {Loop::Heater, Loop::DrawOff}) {
        std::string why;
        Button(loop)->setEnabled(!busy && AutoTune::CanStart(dlg_.Ctl(), loop, why));
    }
}

void AutoTuneButtons::Open(Loop loop) {
    // The window's transfer first: the loop's check boxes as the user left them.
    dlg_.Ctl().ReadParamsFromDialog();
    wnd_.reset();
    wnd_ = std::make_unique<AutoTuneDlg>(dlg_.Run(), loop, &dlg_);
    wnd_->show();
    Refresh();
}
