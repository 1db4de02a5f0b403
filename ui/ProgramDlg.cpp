#include "ui/ProgramDlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "program/ProgramStore.h"
#include "settings/ProfileStore.h"
#include "ui/AboutBox.h"
#include "ui/CoreTexts.h"
#include "ui/MainDlg.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString Num(double v, int decimals = 1) { return QString::number(v, 'f', decimals); }

// "12:34" (minutes and seconds), "1:02:03" from an hour on.
QString Clock(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

ProgramDlg::ProgramDlg(MainDlg& main) : QDialog(&main, Qt::Window), main_(main) {
    setWindowTitle(tr("Программа"));
    setWindowIcon(Kr52Icon());
    setModal(false);
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    choice_ = new QComboBox;
    choice_->setObjectName(QStringLiteral("cbProgram"));
    form->addRow(tr("Программа:"), choice_);
    state_ = new QLabel;
    stage_ = new QLabel;
    elapsed_ = new QLabel;
    condition_ = new QLabel;
    condition_->setWordWrap(true);
    progress_ = new QLabel;
    progress_->setWordWrap(true);
    volumes_ = new QLabel;
    form->addRow(tr("Состояние:"), state_);
    form->addRow(tr("Этап:"), stage_);
    form->addRow(tr("Время этапа:"), elapsed_);
    form->addRow(tr("Окончание этапа:"), condition_);
    form->addRow(tr("Сейчас:"), progress_);
    form->addRow(tr("Объёмы фракций:"), volumes_);
    top->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btnStart_ = new QPushButton(tr("Старт"));
    btnHold_ = new QPushButton(tr("Пауза"));
    btnNext_ = new QPushButton(tr("Следующий этап"));
    btnEnd_ = new QPushButton(tr("Закончить"));
    for (QPushButton* b : {btnStart_, btnHold_, btnNext_, btnEnd_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    top->addLayout(buttons);
    message_ = new QLabel;
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #a00000"));
    top->addWidget(message_);
    connect(btnStart_, &QPushButton::clicked, this, &ProgramDlg::OnStart);
    connect(btnHold_, &QPushButton::clicked, this, &ProgramDlg::OnHold);
    connect(btnNext_, &QPushButton::clicked, this, &ProgramDlg::OnNext);
    connect(btnEnd_, &QPushButton::clicked, this, &ProgramDlg::OnEnd);
    LoadNames();
    Show();
    setMinimumWidth(560);
}

void ProgramDlg::LoadNames() {
    const QString chosen = choice_->currentText();
    choice_->clear();
    ProfileTransaction tx(main_.Profile());
    for (const std::string& name : ProgramNames(main_.Profile())) choice_->addItem(Q(name));
    const int i = choice_->findText(chosen);
    if (i >= 0) choice_->setCurrentIndex(i);
}

void ProgramDlg::SetMessage(const QString& text) { message_->setText(text); }

QString ProgramDlg::StageName(StageKind k) {
    switch (k) {
        case StageKind::HeatUp:
            return tr("нагрев");
        case StageKind::Stabilise:
            return tr("стабилизация");
        case StageKind::Heads:
            return tr("головы");
        case StageKind::Body:
            return tr("тело");
        case StageKind::Tails:
            return tr("хвосты");
        case StageKind::End:
            return tr("окончание");
    }
    return QString();
}

QString ProgramDlg::EndReasonText(const std::string& reason) {
    static const std::pair<const char*, const char*> kReasons[] = {
        {"completed", QT_TR_NOOP("выполнена")},
        {"operator", QT_TR_NOOP("закончена оператором")},
        {"stopped", QT_TR_NOOP("остановлена")},
        {"link-halt", QT_TR_NOOP("остановка: нет связи с блоком")},
        {"data-halt", QT_TR_NOOP("остановка: ошибки данных")},
        {"monitoring-off", QT_TR_NOOP("мониторинг выключен")},
        {"over-temperature", QT_TR_NOOP("перегрев куба")},
        {"cooling-lost", QT_TR_NOOP("потеря охлаждения дефлегматора")},
        {"hold-too-long", QT_TR_NOOP("пауза дольше допустимой")},
        {"time-limit", QT_TR_NOOP("этап дольше своего максимума")},
        {"heater-refused", QT_TR_NOOP("нагреватель не включился")},
        {"valve-refused", QT_TR_NOOP("клапан отбора не включился")},
    };
    for (const auto& [word, text] : kReasons)
        if (reason == word) return tr(text);
    return Q(reason);
}

void ProgramDlg::OnStart() {
    QString error;
    if (!main_.StartProgram(choice_->currentText().toStdString(), error))
        SetMessage(tr("Программа не запущена: %1").arg(error));
    else
        SetMessage(QString());
    Show();
}

void ProgramDlg::OnHold() {
    ProgramRunner* r = main_.Program();
    if (!r || !r->Active()) return;
    if (r->GetState() == ProgramRunner::State::Running) {
        r->Hold();
        SetMessage(QString());
    } else {
        std::string error;
        if (r->Resume(error))
            SetMessage(QString());
        else if (error == "an alarm is not acknowledged")
            SetMessage(tr("Продолжить нельзя: авария не квитирована"));
        else
            SetMessage(Q(error));
    }
    Show();
}

void ProgramDlg::OnNext() {
    if (ProgramRunner* r = main_.Program(); r && r->Active()) main_.SkipProgramStage();
    Show();
}

void ProgramDlg::OnEnd() {
    main_.EndProgram();
    Show();
}

void ProgramDlg::Show() {
    const ProgramRunner* r = main_.Program();
    const bool active = r && r->Active();
    const bool busy = main_.ProgramSwitchingOff();
    choice_->setEnabled(!active && !busy);
    btnStart_->setEnabled(!active && !busy);
    btnHold_->setEnabled(active && !busy);
    btnNext_->setEnabled(active && !busy);
    btnEnd_->setEnabled(active && !busy);
    const bool held = active && r->GetState() == ProgramRunner::State::Holding;
    btnHold_->setText(held ? tr("Продолжить") : tr("Пауза"));
    if (!r || r->GetState() == ProgramRunner::State::Idle) {
        state_->setText(tr("не запущена"));
        for (QLabel* l : {stage_, elapsed_, condition_, progress_, volumes_}) l->clear();
        return;
    }
    const RunProgram& p = r->Program();
    const int i = r->StageIndex();
    const ProgramStage& s = p.Stages[std::size_t(i)];
    if (busy)
        state_->setText(tr("выключение: ожидание подтверждения от блока..."));
    else if (!active)
        state_->setText(tr("окончена: %1").arg(EndReasonText(r->EndReason())));
    else if (held)
        state_->setText(
            tr("пауза %1 (не дольше %2 мин)").arg(Clock(r->HeldS())).arg(Num(p.dHoldMaxMin, 0)));
    else
        state_->setText(tr("идёт: «%1»").arg(Q(p.Name)));
    stage_->setText(tr("%1 из %2 — %3").arg(i + 1).arg(p.Stages.size()).arg(StageName(s.Kind)));
    elapsed_->setText(
        tr("%1 (не дольше %2 мин)").arg(Clock(r->StageElapsedS())).arg(Num(s.dMaxMin, 0)));
    condition_->setText(ConditionText(p, i));
    progress_->setText(active ? ProgressText(*r) : QString());
    volumes_->setText(VolumesText(*r));
}

QString ProgramDlg::ConditionText(const RunProgram& p, int stage) const {
    const ProgramStage& s = p.Stages[std::size_t(stage)];
    const QString t = CoreText(main_.Ctl().Units.TUnit);
    QStringList any;
    switch (s.Kind) {
        case StageKind::HeatUp:
            return tr("TCol поднимется на %1 K").arg(Num(s.dRiseK));
        case StageKind::Stabilise:
            return tr("TCol в полосе %1 K в течение %2 мин")
                .arg(Num(s.dBandK))
                .arg(Num(s.dHoldMin));
        case StageKind::Heads:
            if (s.dVolumeMl > 0) any << tr("отобрано %1 мл").arg(Num(s.dVolumeMl));
            if (s.dAlcoholPct > 0)
                any << tr("отобрано %1 % спирта загрузки (%2 мл)")
                           .arg(Num(s.dAlcoholPct))
                           .arg(Num(s.dAlcoholPct / 100.0 * p.dChargeAlcoholMl));
            break;
        case StageKind::Body:
            if (s.dVolumeMl > 0) any << tr("отобрано %1 мл").arg(Num(s.dVolumeMl));
            if (s.dTankEndC > 0) any << tr("TBak %1 %2").arg(Num(s.dTankEndC)).arg(t);
            if (s.dTankRiseK > 0)
                any << tr("TBak на %1 K выше опорной TCol").arg(Num(s.dTankRiseK));
            any << tr("опорная TCol выше первой на %1 K").arg(Num(s.dRefRiseK));
            break;
        case StageKind::Tails:
            if (s.dVolumeMl > 0) any << tr("отобрано %1 мл").arg(Num(s.dVolumeMl));
            if (s.dTankEndC > 0) any << tr("TBak %1 %2").arg(Num(s.dTankEndC)).arg(t);
            if (s.dTankRiseK > 0)
                any << tr("TBak на %1 K выше опорной TCol").arg(Num(s.dTankRiseK));
            break;
        case StageKind::End:
            return tr("нагреватель и клапан выключены и подтверждены");
    }
    return any.isEmpty() ? tr("только максимальное время") : any.join(tr(" или "));
}

QString ProgramDlg::ProgressText(const ProgramRunner& r) const {
    const RunProgram& p = r.Program();
    const ProgramStage& s = p.Stages[std::size_t(r.StageIndex())];
    const Controller& c = main_.Ctl();
    const QString t = CoreText(c.Units.TUnit);
    const double volume = r.StageVolumeMl(r.StageIndex());
    const QString valve = r.Valve() ? tr("клапан открыт") : tr("клапан закрыт");
    switch (s.Kind) {
        case StageKind::HeatUp: {
            const double start = r.StageStartColumnC();
            if (std::isnan(start)) return tr("TCol %1 %2").arg(Num(r.ColumnC(), 2)).arg(t);
            return tr("TCol %1 %2, поднялась на %3 K")
                .arg(Num(r.ColumnC(), 2))
                .arg(t)
                .arg(Num(r.ColumnC() - start, 2));
        }
        case StageKind::Stabilise:
            return tr("TCol %1 %2, в полосе %3 мин")
                .arg(Num(r.ColumnC(), 2))
                .arg(t)
                .arg(Num(r.BandHeldS() / 60.0));
        case StageKind::Heads:
            return tr("отобрано %1 мл").arg(Num(volume));
        case StageKind::Body:
            return tr("отобрано %1 мл, TBak %2 %3, TCol %4, опорная %5 (первая %6), "
                      "остановок %7, %8")
                .arg(Num(volume))
                .arg(Num(c.TBak, 2))
                .arg(t)
                .arg(Num(r.ColumnC(), 2))
                .arg(Num(r.ReferenceC(), 2))
                .arg(Num(r.FirstReferenceC(), 2))
                .arg(r.Stops())
                .arg(valve);
        case StageKind::Tails:
            return tr("отобрано %1 мл, TBak %2 %3, %4")
                .arg(Num(volume))
                .arg(Num(c.TBak, 2))
                .arg(t)
                .arg(valve);
        case StageKind::End:
            break;
    }
    return QString();
}

// The drawn volume per kind of fraction, as the program's summary adds them up.
QString ProgramDlg::VolumesText(const ProgramRunner& r) const {
    return tr("головы %1 мл\nтело %2 мл\nхвосты %3 мл\nвсего %4 мл")
        .arg(Num(r.FractionMl(StageKind::Heads)))
        .arg(Num(r.FractionMl(StageKind::Body)))
        .arg(Num(r.FractionMl(StageKind::Tails)))
        .arg(Num(r.TotalMl()));
}
