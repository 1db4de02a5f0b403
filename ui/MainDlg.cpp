#include "ui/MainDlg.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QThread>
#include <algorithm>
#include <initializer_list>

#include "alarms/AlarmJournal.h"
#include "alarms/AlarmSettings.h"
#include "controller/SwitchOff.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "program/ProgramRunner.h"
#include "program/ProgramStore.h"
#include "remote/MqttSettings.h"
#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"
#include "trend/History.h"
#include "ui/AboutBox.h"
#include "ui/AlarmJournalDlg.h"
#include "ui/AlarmPanel.h"
#include "ui/AutoTuneDlg.h"
#include "ui/ChartWindow.h"
#include "ui/CoreTexts.h"
#include "ui/DdxSupport.h"
#include "ui/DialComPortSet.h"
#include "ui/Dial_PidCoeff.h"
#include "ui/Dial_PidShow.h"
#include "ui/Lamp.h"
#include "ui/MessageHook.h"
#include "ui/ModesMan.h"
#include "ui/MqttDialog.h"
#include "ui/MqttLink.h"
#include "ui/ProgramDlg.h"
#include "ui/TransientNote.h"
#include "ui/UnitSuffix.h"
#include "ui_MainDlg.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The fields that show a device block (directly or computed from it) and the flag set by the
// block's first successful read.
int Controller::*MeasuredBy(int id) {
    switch (id) {
        case IDC_POWER0:
        case IDC_POWER1:
        case IDC_POWER2:
        case IDC_POWER3:
        case IDC_CONTRAST:
        case IDC_BACKLIGHT:
        case IDC_CUR_SLIVPOW:
        case IDC_CUR_BAKPOW:
            return &Controller::bPowerKnown;
        case IDC_ADC0:
        case IDC_ADC1:
        case IDC_ADC2:
        case IDC_ADC3:
        case IDC_CUR_PBAK:
            return &Controller::bAdcKnown;
        case IDC_TEMP0:
        case IDC_TEMP1:
        case IDC_TEMP2:
        case IDC_TEMP3:
        case IDC_CUR_TDEF:
        case IDC_CUR_TCOL:
        case IDC_CUR_TDIFF:
        case IDC_CUR_TBAK:
            return &Controller::bTempKnown;
        default:
            return nullptr;
    }
}

// Text in the grey of disabled text, by colour only: the field stays as it is otherwise.
void ShowAsMeasured(QLineEdit* e, bool measured) {
    const QColor want = measured ? QApplication::palette(e).color(QPalette::Active, QPalette::Text)
                                 : e->palette().color(QPalette::Disabled, QPalette::Text);
    if (e->palette().color(QPalette::Active, QPalette::Text) == want) return;
    QPalette pal = e->palette();
    pal.setColor(QPalette::Active, QPalette::Text, want);
    pal.setColor(QPalette::Inactive, QPalette::Text, want);
    e->setPalette(pal);
}

// Moves every item of `grid` at `row` and below one row down, so that `row` is free.
void InsertGridRow(QGridLayout* grid, int row) {
    struct Placed {
        QLayoutItem* item;
        int r, c, rs, cs;
        Qt::Alignment align;
    };
    std::vector<Placed> moved;
    for (int i = grid->count() - 1; i >= 0; --i) {
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        if (r < row) continue;
        QLayoutItem* item = grid->itemAt(i);
        const Qt::Alignment align = item->alignment();
        moved.push_back({grid->takeAt(i), r, c, rs, cs, align});
    }
    for (const Placed& p : moved) grid->addItem(p.item, p.r + 1, p.c, p.rs, p.cs, p.align);
}

// Widest text of `texts` in the widget's font, in pixels.
int TextWidth(const QWidget* w, std::initializer_list<QString> texts) {
    const QFontMetrics fm(w->font());
    int width = 0;
    for (const QString& t : texts) width = std::max(width, fm.horizontalAdvance(t));
    return width;
}

}  // namespace

MainDlg::MainDlg(ProfileStore& profile, Kr52hrd* hrd, QWidget* parent)
    // A normal top-level window, not a dialog type: window managers then give it a minimise
    // button and a task-bar entry.
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::MainDlg>()),
      alarms_([this] {
          if (ctl_) ctl_->RequestBeep();
      }) {
    ui_->setupUi(this);
    BindControls();
    SizeFields();
    // Defaults, then the sensor assignment from the profile; `hrd` is the device object.
    ctl_ = std::make_unique<Controller>(profile, hrd, this);
    ConnectHandlers();
    ShowUnits();
    // Every tick goes into the history from the start, whether or not the chart is open.
    history_ = std::make_unique<History>();
    ctl_->AddTickListener(history_.get());
    // "Графики" at the top of the free space above the group "Мониторинг".
    btnCharts_ = new QPushButton(tr("Графики"), this);
    btnCharts_->setObjectName(QStringLiteral("btnCharts"));
    ui_->layMonitorCol->insertWidget(0, btnCharts_);
    connect(btnCharts_, &QPushButton::clicked, this, &MainDlg::OnCharts);

    CreateMenuBar();

    // The first transfer to the window.
    ctl_->UpdateData(false);
    // "&About KR52..." lives in the window's context menu (contextMenuEvent).
    setWindowIcon(Kr52Icon());
    monitorTimer_.setTimerType(Qt::PreciseTimer);
    monitorTimer_.setInterval(kMonitorPeriodMs);
    connect(&monitorTimer_, &QTimer::timeout, this, &MainDlg::OnMonitorTimer);
    monitorTimer_.start();
    CreatePidShowDlg();
    ctl_->SetLamps(-1, -1, -1);
    recordListener_.dlg = this;
    ctl_->AddTickListener(&recordListener_);
    CreateAlarmLine();
    ShowPortLine();
    autoTune_ = std::make_unique<AutoTuneButtons>(*this);
    CreateInForceNotes();
    CreateProgramButton();
}

MainDlg::~MainDlg() {
    monitorTimer_.stop();
    autoTune_.reset();  // an experiment still running is aborted while the controller exists
    // A program still running stops stepping; the exit has switched its loops off.
    ctl_->RemoveTickListener(&programTick_);
    if (program_) ctl_->RemoveTickListener(program_.get());
    mqtt_.reset();  // "offline", and no network thread calls in any more
    ctl_->RemoveTickListener(&recordListener_);
    ctl_->RemoveTickListener(&alarms_);
    ctl_->RemoveTickListener(&alarmWatch_);
    if (journalDlg_) alarms_.RemoveListener(journalDlg_.get());
    // The line reads the lifecycle, a member that goes before the child widgets do.
    delete alarmPanel_;
    alarmPanel_ = nullptr;
    // The controller goes while the widgets it may still talk to exist.
    ctl_->PidShowDlg = nullptr;
    ctl_.reset();
    delete chartWnd_;  // before the history it draws
    chartWnd_ = nullptr;
    pidShowWnd_.reset();
}

void MainDlg::BindControls() {
    Ui::MainDlg& u = *ui_;
    controls_ = {
        {IDOK_, u.btnOK},
        {IDCANCEL_, u.btnCancel},
        {IDC_SETCOM, u.btnSetCom},
        {IDC_TESTSHORTCUT, u.btnTestShortCut},
        {IDC_WRITEBLOCK, u.btnWriteBlock},
        {IDC_READBLOCK, u.btnReadBlock},
        {IDC_ADC_READ, u.btnAdcRead},
        {IDC_TEMP_READ, u.btnTempRead},
        {IDC_POWER_READ, u.btnPowerRead},
        {IDC_POWER0, u.edPower0},
        {IDC_POWER1, u.edPower1},
        {IDC_POWER2, u.edPower2},
        {IDC_POWER3, u.edPower3},
        {IDC_ADC0, u.edAdc0},
        {IDC_ADC1, u.edAdc1},
        {IDC_ADC2, u.edAdc2},
        {IDC_ADC3, u.edAdc3},
        {IDC_TEMP0, u.edTemp0},
        {IDC_TEMP1, u.edTemp1},
        {IDC_TEMP2, u.edTemp2},
        {IDC_TEMP3, u.edTemp3},
        {IDC_TDEF_NUM, u.cbTDefNum},
        {IDC_TBAK_NUM, u.cbTBakNum},
        {IDC_TCOL_NUM, u.cbTColNum},
        {IDC_PBAK_ADCNUM, u.cbPBakAdcNum},
        {IDC_SLIV_MODE, u.cbSlivMode},
        {IDC_SLIV_PARAM, u.edSlivParam},
        {IDC_SLIV_CAPTION, u.lblSlivCaption},
        {IDC_BAK_MODE, u.cbBakMode},
        {IDC_BAK_PARAM, u.edBakParam},
        {IDC_BAK_CAPTION, u.lblBakCaption},
        {IDC_POWER_WRITE, u.btnPowerWrite},
        {IDC_CONTRAST, u.edContrast},
        {IDC_BACKLIGHT, u.edBacklight},
        {IDC_PBAK_POWNUM, u.cbPBakPowNum},
        {IDC_SLIV_POWNUM, u.cbSlivPowNum},
        {IDC_SLIV_ENABLE, u.chkSlivEnable},
        {IDC_BAK_ENABLE, u.chkBakEnable},
        {IDC_PBAK_SHIFT, u.edPBakShift},
        {IDC_MONITOR, u.chkMonitor},
        {IDC_PBAK_MULT, u.edPBakMult},
        {IDC_BAK_TMAX, u.edBakTMax},
        {IDC_SLIV_TCOLMAX, u.edSlivTColMax},
        {IDC_SLIV_TDEFMAX, u.edSlivTDefMax},
        {IDC_RESTART, u.btnRestart},
        {IDC_STATUS, u.lblStatus},
        {IDC_CUR_TDEF, u.edCurTDef},
        {IDC_CUR_TCOL, u.edCurTCol},
        {IDC_CUR_SLIVPOW, u.edCurSlivPow},
        {IDC_CUR_TDIFF, u.edCurTDiff},
        {IDC_INFO, u.edInfo},
        {IDC_BREZ_PERIOD, u.edBrezPeriod},
        {IDC_MODESMAN, u.btnModesMan},
        {IDC_SAVE_SENS, u.btnSaveSens},
        {IDC_CUR_TBAK, u.edCurTBak},
        {IDC_CUR_BAKPOW, u.edCurBakPow},
        {IDC_CUR_PBAK, u.edCurPBak},
        {IDC_PID_CLAP, u.btnPidClap},
        {IDC_PID_BAK, u.btnPidBak},
        {IDC_EEPROM_WRITE, u.btnEepromWrite},
        {IDC_BREZENHEM, u.chkBrezenhem},
        {IDC_FILE_WRITE, u.chkFileWrite},
        {IDC_PARAM_OUT, u.chkParamOut},
        {IDC_OUT_TYPE, u.cbOutType},
        {IDC_LAMP_TBAK, u.lampTBak},
        {IDC_LAMP_TDEF, u.lampTDef},
        {IDC_LAMP_TCOL, u.lampTCol},
    };

    // Every field a user can type in, for the edit rule while monitoring runs.
    for (const auto& [id, w] : controls_) {
        auto* e = qobject_cast<QLineEdit*>(w);
        if (!e || e->isReadOnly()) continue;
        fieldEdits_.push_back(FieldEdit{id, e, e->text(), false});
        e->installEventFilter(this);
        connect(e, &QLineEdit::textEdited, this, [this, e] {
            FieldEdit* f = EditOf(e);
            if (f && !f->editing && ctl_ && ctl_->bMonitoring) f->editing = true;
        });
    }

    // The power block's edits take digits only.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (QLineEdit* e :
         {u.edPower0, u.edPower1, u.edPower2, u.edPower3, u.edContrast, u.edBacklight})
        e->setValidator(new QRegularExpressionValidator(digits, e));

    saveNote_ = new TransientNote(u.grpSens);
    saveNote_->setObjectName(QStringLiteral("lblSaveNote"));
    saveNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    u.laySens->addWidget(saveNote_, u.laySens->rowCount(), 0, 1, u.laySens->columnCount());

    // Names for screen readers: the label beside each field, the group where there is none;
    // the parameter edits follow their caption (ShowControl).
    NameFieldsAfterLabels(this);
    u.cbPBakAdcNum->setAccessibleName(u.grpPBakAdc->title());
    u.cbSlivMode->setAccessibleName(u.grpSliv->title());
    u.cbBakMode->setAccessibleName(u.grpBak->title());
    u.edSlivParam->setAccessibleName(u.lblSlivCaption->text().trimmed());
    u.edBakParam->setAccessibleName(u.lblBakCaption->text().trimmed());
    u.lampTBak->SetCaption(u.lblLampTBak->text());
    u.lampTDef->SetCaption(u.lblLampTDef->text());
    u.lampTCol->SetCaption(u.lblLampTCol->text());
}

void MainDlg::SizeFields() {
    Ui::MainDlg& u = *ui_;
    // Room for the longest text a field shows, plus the frame and the inner margins.
    auto fit = [](QLineEdit* e, const QString& sample) {
        e->setFixedWidth(QFontMetrics(e->font()).horizontalAdvance(sample) + 14);
    };
    for (QLineEdit* e :
         {u.edPower0, u.edPower1, u.edPower2, u.edPower3, u.edContrast, u.edBacklight, u.edAdc0,
          u.edAdc1, u.edAdc2, u.edAdc3, u.edBrezPeriod, u.edCurSlivPow, u.edCurBakPow})
        fit(e, QStringLiteral("00000"));
    for (QLineEdit* e : {u.edTemp0, u.edTemp1, u.edTemp2, u.edTemp3, u.edPBakShift, u.edPBakMult,
                         u.edSlivParam, u.edSlivTColMax, u.edSlivTDefMax, u.edBakParam, u.edBakTMax,
                         u.edCurTDef, u.edCurTCol, u.edCurTDiff, u.edCurTBak, u.edCurPBak})
        fit(e, QStringLiteral("-00000.00"));

    // Read-only fields look read-only, as the platform's dialogs show them.
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        if (!e->isReadOnly()) continue;
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::Window));
        e->setPalette(pal);
    }

    // Captions and status change at run time; the fixed-size window keeps room for the longest.
    auto widest = [](const QLabel* label, const char* const* names, int count) {
        const QFontMetrics fm(label->font());
        int width = 0;
        for (int i = 0; i < count; ++i)
            width = std::max(width, fm.horizontalAdvance(CoreText(QString::fromUtf8(names[i]))));
        return width;
    };
    u.lblSlivCaption->setMinimumWidth(widest(u.lblSlivCaption, SlivModeNames, 5));
    u.lblBakCaption->setMinimumWidth(widest(u.lblBakCaption, BakModeNames, 4));
    u.lblStatus->setMinimumWidth(
        TextWidth(u.lblStatus,
                  {QStringLiteral("NumCycles=0000000"), CoreText(QStringLiteral("Ошибка данных")),
                   CoreText(QStringLiteral("Ошибка связи")), CoreText(QStringLiteral("Остановлен")),
                   CoreText(QStringLiteral("Запуск...")), CoreText(QStringLiteral("Отключен"))}));
}

void MainDlg::ConnectHandlers() {
    Ui::MainDlg& u = *ui_;
    Controller* c = ctl_.get();
    auto click = [this](QAbstractButton* b, auto handler) {
        connect(b, &QAbstractButton::clicked, this, handler);
    };
    click(u.btnPowerRead, [c] { c->OnPowerRead(); });
    click(u.btnAdcRead, [c] { c->OnAdcRead(); });
    click(u.btnTempRead, [c] { c->OnTempRead(); });
    click(u.btnPowerWrite, [c] { c->OnPowerWrite(); });
    click(u.btnEepromWrite, [c] { c->OnEepromWrite(); });
    click(u.btnSaveSens, [this] { OnSaveSens(); });
    click(u.btnRestart, [c] { c->OnRestart(); });
    // A check box's handler follows its state, however it was changed from outside: a click,
    // Space, or the accessible toggle of a screen reader (which emits no click). The transfers
    // set the boxes with signals blocked, so a change the program makes runs none.
    auto toggle = [this](QCheckBox* b, auto handler) {
        connect(b, &QAbstractButton::toggled, this, [this, handler] {
            handler();
            ShowInForce();  // a loop or the run switched: which setpoint is in force
        });
    };
    toggle(u.chkMonitor, [c] { c->OnMonitorSwitch(); });
    toggle(u.chkBakEnable, [c] { c->OnBakEnable(); });
    toggle(u.chkSlivEnable, [c] { c->OnSlivEnable(); });
    toggle(u.chkFileWrite, [c] { c->OnDataFileSwitch(); });
    click(u.btnOK, [this] { accept(); });
    click(u.btnCancel, [this] { reject(); });
    click(u.btnSetCom, [this] { OnSetCom(); });
    click(u.btnTestShortCut, [this] { OnTestShortCut(); });
    click(u.btnModesMan, [this] { OnModesMan(); });
    click(u.btnPidClap, [this] { OnPidClapParams(); });
    click(u.btnPidBak, [this] { OnPidBakParams(); });
    // "Чтение из блока" (1003) and "Запись в блок" (1002) have no handler.

    // Only the user's choices reach the handlers: the transfers set the lists with signals
    // blocked.
    connect(u.cbSlivMode, &QComboBox::currentIndexChanged, this, [c] { c->OnSlivModeChange(); });
    connect(u.cbBakMode, &QComboBox::currentIndexChanged, this, [c] { c->OnBakModeChange(); });
}

QWidget* MainDlg::Control(int controlId) const {
    for (const auto& [id, w] : controls_)
        if (id == controlId) return w;
    return nullptr;
}

void MainDlg::FormFromControls(MainForm& form) {
    for (const auto& [id, w] : controls_) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (id == IDC_INFO) continue;
            const FieldEdit* f = EditOf(id);
            form.Text[id] = (f && f->editing ? f->shown : e->text()).toStdString();
        } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            form.Sel[id] = cb->currentIndex();
        } else if (auto* ch = qobject_cast<QCheckBox*>(w)) {
            form.Check[id] = ch->isChecked() ? 1 : 0;
        }
    }
}

void MainDlg::ControlsFromForm(const MainForm& form) {
    for (const auto& [id, w] : controls_) ShowControl(form, id, w);
    ShowInForce();
}

void MainDlg::ControlChanged(const MainForm& form, int controlId) {
    if (QWidget* w = Control(controlId)) ShowControl(form, controlId, w);
    ShowInForce();
}

// The units of the sensor settings inside the fields, after their values (the captions stay).
void MainDlg::ShowUnits() {
    if (!ctl_) return;
    const SensUnits& u = ctl_->Units;
    const QString t = CoreText(u.TUnit), pct = QStringLiteral("%");
    const std::pair<int, QString> fields[] = {
        {IDC_CUR_TDEF, t},
        {IDC_CUR_TCOL, t},
        {IDC_CUR_TDIFF, t},
        {IDC_CUR_TBAK, t},
        {IDC_CUR_PBAK, CoreText(u.PBakDispUnit)},
        {IDC_BAK_TMAX, t},
        {IDC_SLIV_TCOLMAX, t},
        {IDC_SLIV_TDEFMAX, t},
        {IDC_TEMP0, t},
        {IDC_TEMP1, t},
        {IDC_TEMP2, t},
        {IDC_TEMP3, t},
        {IDC_BAK_PARAM, ctl_->BakMode == 1   ? pct
                        : ctl_->BakMode == 2 ? CoreText(u.PBakUnit)
                        : ctl_->BakMode == 3 ? t
                                             : QString()},
        {IDC_SLIV_PARAM, ctl_->SlivMode == 1                          ? pct
                         : ctl_->SlivMode >= 2 && ctl_->SlivMode <= 4 ? t
                                                                      : QString()},
    };
    for (const auto& [id, unit] : fields)
        SetUnitSuffix(qobject_cast<QLineEdit*>(Control(id)), unit);
}

void MainDlg::ShowControl(const MainForm& form, int id, QWidget* w) {
    // A mode's parameter is in the unit of what the mode regulates.
    if (id == IDC_BAK_CAPTION || id == IDC_SLIV_CAPTION) ShowUnits();
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Unchanged text is left alone so that the cursor of a field being typed in stays put;
        // a field in its edit keeps what the user typed.
        const QString text = Q(form.GetText(id));
        FieldEdit* f = EditOf(e);
        if (!f || !f->editing) {
            if (e->text() != text) e->setText(text);
            if (f) f->shown = e->text();
        }
        // Until its block was read, a field's defaults must not look measured.
        if (int Controller::*known = MeasuredBy(id); known && ctl_)
            ShowAsMeasured(e, (*ctl_).*known != 0);
    } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // A list always holds a selection: a value outside its entries leaves it as it is.
        const int sel = form.GetSel(id);
        if (sel >= 0 && sel < cb->count() && sel != cb->currentIndex()) {
            const QSignalBlocker block(cb);
            cb->setCurrentIndex(sel);
        }
    } else if (auto* ch = qobject_cast<QCheckBox*>(w)) {
        const QSignalBlocker block(ch);
        ch->setChecked(form.GetCheck(id) != 0);
    } else if (auto* lamp = qobject_cast<Lamp*>(w)) {
        lamp->SetState(form.Lamp[id - IDC_LAMP_TBAK]);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        if (form.Text.count(id)) label->setText(CoreText(form.GetText(id)));
        if (id == IDC_SLIV_CAPTION) ui_->edSlivParam->setAccessibleName(label->text().trimmed());
        if (id == IDC_BAK_CAPTION) ui_->edBakParam->setAccessibleName(label->text().trimmed());
    }
    w->setEnabled(form.IsEnabled(id));
}

void MainDlg::MessageBox(const std::string& text) { ShowMessageBox(this, CoreText(text)); }

void MainDlg::ValidationPrompt(const std::string& text, int controlId) {
    if (bPromptLater_) {
        laterPrompts_.emplace_back(text, controlId);
        return;
    }
    ShowMessageBox(this, CoreText(text));
    if (QWidget* w = Control(controlId)) {
        w->setFocus(Qt::OtherFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    }
}

void MainDlg::ShowPidWindow(bool show) {
    if (!pidShowWnd_) return;
    // Beside the main window, not over its fields, when it first comes; after that where the
    // user leaves it.
    if (show && !bPidShowPlaced_) {
        static_cast<Dial_PidShow*>(pidShowWnd_.get())->PlaceBeside(this);
        bPidShowPlaced_ = true;
    }
    pidShowWnd_->setVisible(show);
}

QStringList MainDlg::NameFiltersFromMfc(const std::string& filter) {
    QStringList parts = Q(filter).split(QLatin1Char('|'));
    while (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& name = parts[i];
        const QString patterns = parts[i + 1];
        // Qt reads the patterns from the parentheses at the end of the name.
        if (name.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
            filters << name;
        else
            filters << name + QStringLiteral(" (") +
                           QString(patterns).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QLatin1Char(')');
    }
    return filters;
}

bool MainDlg::AskSaveFile(const SaveFileRequest& request, std::string& path) {
    QFileDialog dlg(this, CoreText(request.Title));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = NameFiltersFromMfc(CoreText(request.Filter).toStdString());
    if (!filters.isEmpty()) dlg.setNameFilters(filters);
    dlg.setDefaultSuffix(Q(request.DefaultExt));
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !request.ConfirmOverwrite);
    dlg.selectFile(Q(request.ProposedName));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    path = QFile::encodeName(dlg.selectedFiles().constFirst()).toStdString();
    return true;
}

void MainDlg::DataLogWriteFailed(const std::string& path) {
    ShowNotice(tr("Ошибка записи файла данных\n") + QFile::decodeName(path.c_str()));
}

void MainDlg::CreateAlarmLine() {
    LoadAlarmSettings(ctl_->profile, alarms_.Settings);
    alarms_.Clock = [this] { return ctl_->ClockNow(); };
    // Told from the journal's own thread: shown on the window's.
    journal_ =
        std::make_unique<AlarmJournal>(DefaultAlarmJournalPath(), [this](const std::string& m) {
            QMetaObject::invokeMethod(
                this, [this, m] { ShowNotice(CoreText(m)); }, Qt::QueuedConnection);
        });
    alarms_.AddListener(journal_.get());
    alarmWatch_.dlg = this;
    alarms_.AddListener(&alarmWatch_);
    ctl_->AddTickListener(&alarms_);
    ctl_->AddTickListener(&alarmWatch_);

    // Just above the group "Мониторинг", in the free space of its column.
    alarmPanel_ = new AlarmPanel(alarms_, this);
    ui_->layMonitorCol->insertWidget(ui_->layMonitorCol->indexOf(ui_->grpMonitor), alarmPanel_);
    // Between the alarm line and the group, in the column's free space.
    closeNote_ = new TransientNote(this);
    closeNote_->setObjectName(QStringLiteral("lblCloseNote"));
    closeNote_->setWordWrap(true);
    closeNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    closeNote_->setMinimumHeight(2 * closeNote_->fontMetrics().height());
    ui_->layMonitorCol->insertWidget(ui_->layMonitorCol->indexOf(ui_->grpMonitor), closeNote_);
    connect(alarmPanel_, &AlarmPanel::journalRequested, this, &MainDlg::OnAlarmJournal);
    connect(alarmPanel_, &AlarmPanel::acknowledged, this, [this] { alarms_.Acknowledge(); });
    connect(alarmPanel_, &AlarmPanel::beepToggled, this, [this](bool on) {
        alarms_.Settings.bBeep = on ? 1 : 0;
        SaveAlarmSettings(ctl_->profile, alarms_.Settings);
    });
    ShowAlarms(false);
}

void MainDlg::ShowAlarms(bool onset) {
    if (!alarmPanel_) return;
    alarmPanel_->Refresh();
    // The lamps show the condition; the state of each one's alarm is shown beside it, in its
    // caption: red while not acknowledged, bold while raised.
    const struct {
        AlarmKind kind;
        QLabel* caption;
    } lamps[] = {{AlarmKind::TBak, ui_->lblLampTBak},
                 {AlarmKind::TDef, ui_->lblLampTDef},
                 {AlarmKind::TCol, ui_->lblLampTCol}};
    const auto shown = alarms_.ShownAlarms();
    for (const auto& l : lamps) {
        const AlarmLifecycle::Shown* s = nullptr;
        for (const auto& a : shown)
            if (a.Kind == l.kind) s = &a;
        QFont f = l.caption->font();
        f.setBold(s != nullptr);
        l.caption->setFont(f);
        QPalette pal = l.caption->palette();
        pal.setColor(QPalette::WindowText, s && s->state != AlarmLifecycle::State::Acknowledged
                                               ? QColor(0xC0, 0, 0)
                                               : palette().color(QPalette::WindowText));
        l.caption->setPalette(pal);
        const QString state =
            s ? tr("авария: %1").arg(CoreText(AlarmLifecycle::StateText(s->state))) : QString();
        l.caption->setToolTip(state);
        l.caption->setAccessibleDescription(state);
    }
    if (onset) QApplication::alert(this);
}

void MainDlg::OnAlarmJournal() {
    if (!journalDlg_) {
        journalDlg_ = std::make_unique<AlarmJournalDlg>(
            alarms_, journal_ ? QFile::decodeName(journal_->Path().c_str()) : QString(), this);
        alarms_.AddListener(journalDlg_.get());
    }
    journalDlg_->show();
    journalDlg_->raise();
    journalDlg_->activateWindow();
}

void MainDlg::ShowNotice(const QString& text) {
    // Not modal: the ticks go on while the message stands.
    auto* box = new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                                text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void MainDlg::accept() {
    if (endState_ != EndState::None) return;
    if (!ctl_->OnOK() || !MayClose()) return;
    bCloseAgreed_ = true;
    QDialog::accept();
}

void MainDlg::reject() {
    if (endState_ != EndState::None) return;
    if (!ui_->btnCancel->isEnabled()) {
        // The window stays while monitoring runs; it says so, so that nobody thinks it hangs.
        if (closeNote_) closeNote_->ShowDone(tr("Сначала выключите мониторинг (Вкл)"));
        return;
    }
    if (!MayClose()) return;
    bCloseAgreed_ = true;
    QDialog::reject();
}

bool MainDlg::SessionEnding(bool mayAsk) {
    if (endState_ != EndState::None) return true;
    if (!mayAsk) {
        EndUnasked();
        return true;
    }
    if (!MayClose()) return false;
    bCloseAgreed_ = true;
    // The session ends the program even while monitoring runs: the stop line first.
    if (ctl_->bMonitoring) ui_->chkMonitor->setChecked(false);
    QDialog::reject();
    return true;
}

void MainDlg::EndUnasked() {
    if (endState_ == EndState::Done) return;
    if (endState_ != EndState::None) {
        // A further signal: the waiting for the box's confirmation ends.
        bEndWaitEnded_ = true;
        if (endWait_) endWait_->exit(1);
        return;
    }
    endState_ = EndState::Pending;
    monitorTimer_.stop();
    FinishEndUnasked();
}

void MainDlg::FinishEndUnasked() {
    // The box is talked to only between ticks and outside the exit question: what stands is
    // closed (a tick's prompt, the exit question, a dialog) and this is tried again once the
    // event loop of the window is back.
    bool busy = ctl_->bTickBusy || bInMayClose_;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this) {
        busy = true;
        if (auto* progress = qobject_cast<QProgressDialog*>(modal))
            progress->cancel();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    if (busy) {
        QTimer::singleShot(10, this, &MainDlg::FinishEndUnasked);
        return;
    }
    SwitchOffUnasked();
}

void MainDlg::EndUnaskedNow() {
    if (endState_ == EndState::Done) return;
    monitorTimer_.stop();
    SwitchOffUnasked();
}

void MainDlg::SwitchOffUnasked() {
    endState_ = EndState::Waiting;
    setEnabled(false);  // nobody switches anything on while the box is asked
    Controller& c = *ctl_;
    // As the user's "Вкл": the stop line goes to the data log.
    if (c.bMonitoring) ui_->chkMonitor->setChecked(false);
    SwitchOffOptions o;
    o.iTimeoutMs = iSwitchOffTimeoutMs_;
    o.bSentChannels = true;
    o.Wait = [this](int ms) {
        if (bEndWaitEnded_) return false;
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, [&loop] { loop.exit(0); });
        endWait_ = &loop;
        const int r = loop.exec();
        endWait_ = nullptr;
        // An application that is quitting runs no event loop: the wait is a plain one.
        if (r < 0) QThread::msleep(static_cast<unsigned long>(ms));
        return !bEndWaitEnded_;
    };
    const SwitchOffResult result = SwitchOffAndConfirm(c, o);
    unconfirmedAtEnd_.clear();
    for (const SwitchOffChannel& ch : result.Channels)
        if (!ch.bConfirmed) {
            unconfirmedAtEnd_.push_back(ch);
            alarms_.RaiseOff(ch.iChannel, ch.iLastPower,
                             ch.Loop == "heater" ? "нагреватель" : "клапан отбора");
        }
    endState_ = EndState::Done;
    QDialog::reject();
}

namespace {

// "Нагреватель (канал 0) может быть ещё включён на 60 %: блок не подтвердил выключение."
QString StillOnLine(const SwitchOffChannel& ch) {
    const QString what = ch.Loop == "heater"
                             ? QCoreApplication::translate("MainDlg", "Нагреватель")
                             : QCoreApplication::translate("MainDlg", "Клапан отбора");
    return QCoreApplication::translate("MainDlg",
                                       "%1 (канал %2) может быть ещё включён на %3 %: блок не "
                                       "подтвердил выключение.")
        .arg(what)
        .arg(ch.iChannel)
        .arg(ch.iLastPower);
}

}  // namespace

bool MainDlg::MayClose() {
    struct Asking {
        bool& flag;
        const bool before;
        ~Asking() { flag = before; }
    } asking{bInMayClose_, bInMayClose_};
    bInMayClose_ = true;
    Controller& c = *ctl_;
    bool on = c.bBakEnable || c.bSlivEnable;
    for (int ch = 0; ch < 6; ++ch) on = on || c.iLoopSent[ch] > 0;
    if (!on) return true;

    std::vector<SwitchOffChannel> unconfirmed;
    for (;;) {
        QStringList text;
        for (const SwitchOffChannel& ch : unconfirmed) text << StillOnLine(ch);
        if (!text.isEmpty()) text << QString();
        text << tr("Нагреватель или клапан отбора включены. Выключить перед выходом?");
        QMessageBox ask(QMessageBox::Warning, windowTitle(), text.join(QLatin1Char('\n')),
                        QMessageBox::NoButton, this);
        QPushButton* off = ask.addButton(tr("Выключить и выйти"), QMessageBox::AcceptRole);
        QPushButton* leave = ask.addButton(tr("Выйти, не выключая"), QMessageBox::DestructiveRole);
        QPushButton* cancel = ask.addButton(tr("Отмена"), QMessageBox::RejectRole);
        ask.setDefaultButton(off);
        ask.setEscapeButton(cancel);
        ask.exec();
        if (ask.clickedButton() == leave) return true;
        if (ask.clickedButton() != off) return false;

        // The loops through their handlers, then 0 to every other channel a loop drove; the box
        // must confirm each. The ticks go on meanwhile but do nothing: monitoring is off.
        QProgressDialog progress(tr("Выключение: ожидание подтверждения от блока..."), tr("Отмена"),
                                 0, 0, this);
        progress.setWindowTitle(windowTitle());
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.show();
        SwitchOffOptions o;
        o.iTimeoutMs = iSwitchOffTimeoutMs_;
        o.bSentChannels = true;
        o.Again = unconfirmed;
        o.Wait = [&progress](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, [&loop] { loop.exit(0); });
            connect(&progress, &QProgressDialog::canceled, &loop, [&loop] { loop.exit(1); });
            return loop.exec() == 0 && !progress.wasCanceled();
        };
        o.Progress = [&progress](const SwitchOffResult& r) {
            int confirmed = 0;
            for (const SwitchOffChannel& ch : r.Channels) confirmed += ch.bConfirmed;
            progress.setLabelText(
                tr("Выключение: подтверждено %1 из %2, ожидание подтверждения от блока...")
                    .arg(confirmed)
                    .arg(r.Channels.size()));
        };
        const SwitchOffResult result = SwitchOffAndConfirm(c, o);
        progress.reset();
        if (result.AllConfirmed()) return true;
        unconfirmed.clear();
        for (const SwitchOffChannel& ch : result.Channels)
            if (!ch.bConfirmed) {
                unconfirmed.push_back(ch);
                alarms_.RaiseOff(ch.iChannel, ch.iLastPower,
                                 ch.Loop == "heater" ? "нагреватель" : "клапан отбора");
            }
    }
}

MainDlg::FieldEdit* MainDlg::EditOf(const QObject* widget) {
    for (FieldEdit& f : fieldEdits_)
        if (f.edit == widget) return &f;
    return nullptr;
}

const MainDlg::FieldEdit* MainDlg::EditOf(int controlId) const {
    for (const FieldEdit& f : fieldEdits_)
        if (f.id == controlId) return &f;
    return nullptr;
}

bool MainDlg::Editing(int controlId) const {
    const FieldEdit* f = EditOf(controlId);
    return f && f->editing;
}

bool MainDlg::FinishEdit(FieldEdit& f, bool promptLater) {
    if (!f.editing || !ctl_) return true;
    // A tick standing in its own prompt reads the window again at its next turn.
    if (ctl_->bTickBusy) return false;
    f.editing = false;
    laterPrompts_.clear();
    bPromptLater_ = promptLater;
    const bool ok = ctl_->UpdateData(true);
    bPromptLater_ = false;
    if (ok) {
        ctl_->UpdateData(false);
        return true;
    }
    // Refused: the transfers go on with the text shown before, the user's text stays to mend.
    f.editing = true;
    if (promptLater && !laterPrompts_.empty()) {
        QTimer::singleShot(0, this, [this] {
            const auto prompts = std::move(laterPrompts_);
            laterPrompts_.clear();
            if (!prompts.empty()) ValidationPrompt(prompts.front().first, prompts.front().second);
        });
    }
    return false;
}

bool MainDlg::FinishEdits() {
    bool ok = true;
    for (FieldEdit& f : fieldEdits_) ok = FinishEdit(f, false) && ok;
    return ok;
}

bool MainDlg::eventFilter(QObject* watched, QEvent* event) {
    FieldEdit* f = EditOf(watched);
    if (!f || !f->editing) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            f->editing = false;
            f->edit->setText(f->shown);
            return true;  // the text back, the window stays
        }
        // Enter that finishes an edit takes the value and does no more: it does not also press
        // "Запомнить", whose "Настройки сохранены" would read as if the value had been stored.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            FinishEdit(*f, false);
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Another window (an alarm, the chart, a question) or a popup: the edit goes on.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            FinishEdit(*f, true);
    }
    return QDialog::eventFilter(watched, event);
}

void MainDlg::CreateMenuBar() {
    // The windows and settings the context menu offers, where a user looks for them first.
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("menuBar"));
    QMenu* view = bar->addMenu(tr("&Вид"));
    view->addAction(tr("Графики..."), this, &MainDlg::OnCharts);
    view->addAction(tr("Программа..."), this, &MainDlg::OnProgram);
    view->addAction(tr("Журнал аварий..."), this, &MainDlg::OnAlarmJournal);
    QMenu* settings = bar->addMenu(tr("&Настройки"));
    settings->addAction(QStringLiteral("MQTT..."), this, &MainDlg::OnMqttSettings);
    // The language of the next start; the one chosen before, else the one of this run.
    QMenu* language = settings->addMenu(tr("&Язык"));
    language->setObjectName(QStringLiteral("menuLanguage"));
    auto* languages = new QActionGroup(language);
    const UiLanguage next = StoredLanguage(Profile()).value_or(CurrentLanguage());
    for (const auto& [lang, name] : {std::pair{UiLanguage::Russian, QStringLiteral("Русский")},
                                     std::pair{UiLanguage::English, QStringLiteral("English")}}) {
        // Each language by its own name, in every language.
        QAction* a = language->addAction(name);
        a->setObjectName(QStringLiteral("actLanguage_") + LanguageCode(lang));
        a->setCheckable(true);
        a->setChecked(lang == next);
        languages->addAction(a);
        connect(a, &QAction::triggered, this, [this, lang = lang] { OnLanguageChosen(lang); });
    }
    QMenu* help = bar->addMenu(tr("&Справка"));
    help->addAction(QStringLiteral("&About KR52..."), this, &MainDlg::OnAbout);
    layout()->setMenuBar(bar);
}

void MainDlg::OnLanguageChosen(UiLanguage language) {
    if (StoreLanguage(Profile(), language))
        saveNote_->ShowDone(language == UiLanguage::English
                                ? QStringLiteral("Language: English from the next start")
                                : QStringLiteral("Язык: русский со следующего запуска"));
    else
        saveNote_->ShowFailed(tr("Ошибка записи настроек"));
}

void MainDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("Графики..."), this, &MainDlg::OnCharts);
    menu.addAction(tr("Журнал аварий..."), this, &MainDlg::OnAlarmJournal);
    menu.addAction(QStringLiteral("MQTT..."), this, &MainDlg::OnMqttSettings);
    menu.addAction(QStringLiteral("&About KR52..."), this, &MainDlg::OnAbout);
    menu.exec(event->globalPos());
}

void MainDlg::OnAbout() {
    AboutBox box(this);
    box.exec();
}

void MainDlg::OnCharts() {
    if (!chartWnd_) {
        chartWnd_ = new ChartWindow(&Profile(), this);
        chartWnd_->ShowLive(history_.get());
        ctl_->AddTickListener(chartWnd_->TickSink());
    }
    chartWnd_->show();
    chartWnd_->raise();
    chartWnd_->activateWindow();
}

void MainDlg::CreateInForceNotes() {
    const struct {
        TuneLoop loop;
        QGridLayout* grid;
        QLineEdit* field;
        const char* name;
    } notes[] = {{TuneLoop::Heater, ui_->layBak, ui_->edBakParam, "lblBakInForce"},
                 {TuneLoop::DrawOff, ui_->laySliv, ui_->edSlivParam, "lblSlivInForce"}};
    for (const auto& n : notes) {
        int index = n.grid->indexOf(n.field), r = 0, c = 0, rs = 0, cs = 0;
        n.grid->getItemPosition(index, &r, &c, &rs, &cs);
        InsertGridRow(n.grid, r + 1);
        auto* label = new QLabel(n.field->parentWidget());
        label->setObjectName(QLatin1String(n.name));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Its line is kept while hidden, so the window does not move when the note comes.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        policy.setRetainSizeWhenHidden(true);
        label->setSizePolicy(policy);
        label->setMinimumHeight(label->fontMetrics().height());
        label->hide();
        n.grid->addWidget(label, r + 1, 0, 1, n.grid->columnCount());
        const TuneLoop loop = n.loop;
        connect(label, &QLabel::linkActivated, this, [this, loop] { ApplySetpoint(loop); });
        inForce_[static_cast<int>(loop)] = label;
    }
    ShowInForce();
}

void MainDlg::ShowInForce() {
    if (!ctl_) return;
    for (TuneLoop loop : {TuneLoop::Heater, TuneLoop::DrawOff}) {
        QLabel* label = inForce_[static_cast<int>(loop)];
        if (!label) continue;
        double inForce = 0.0, setpoint = 0.0;
        ctl_->LoopPid(loop, &setpoint);
        const bool differs = ctl_->SetpointInForce(loop, inForce) && inForce != setpoint;
        if (differs) {
            const QString value = Q(FormatExactReal(inForce, 6)).trimmed();
            label->setText(tr("в работе: %1 — <a href=\"apply\">применить</a>").arg(value));
            label->setToolTip(tr("Регулятор работает с уставкой %1, принятой при включении; "
                                 "«применить» передаёт ему новую без скачка мощности")
                                  .arg(value));
            label->setAccessibleName(tr("в работе: %1 — применить").arg(value));
        }
        if (label->isHidden() == differs) label->setVisible(differs);
    }
}

bool MainDlg::ApplySetpoint(TuneLoop loop) {
    if (ctl_->bTickBusy) return false;
    if (!FinishEdits() || !ctl_->UpdateData(true)) return false;
    const bool ok = ctl_->ApplySetpoint(loop);
    ctl_->UpdateData(false);
    ShowInForce();
    return ok;
}

void MainDlg::OnMonitorTimer() {
    ctl_->MonitorTick(kMonitorTimerId);
    // Commands that came while a tick ran are acted on now, between ticks.
    if (mqtt_) mqtt_->Poll();
}

void MainDlg::StartMqtt(const MqttSettings& settings) {
    if (!mqtt_)
        mqtt_ = std::make_unique<MqttLink>(
            *ctl_, [this](const QString& line) { SetStatusLine(QStringLiteral("MQTT"), line); },
            [this](const QString& text) { ShowNotice(text); });
    mqtt_->AttachAlarms(&alarms_);
    mqtt_->Restart(settings);
}

void MainDlg::OnMqttSettings() {
    MqttSettings current;
    if (mqtt_)
        current = mqtt_->Settings();
    else
        LoadMqttSettings(Profile(), current);
    MqttDialog dlg(current, this);
    if (dlg.exec() != QDialog::Accepted) return;
    const MqttSettings chosen = dlg.Settings();
    SaveMqttSettings(Profile(), chosen);
    StartMqtt(chosen);
}

void MainDlg::SetSimulated(bool simulated) {
    bSimulated_ = simulated;
    setWindowTitle(simulated ? tr("KR52 — имитация") : QStringLiteral("KR52"));
    ShowPortLine();
}

void MainDlg::SetStatusLine(const QString& subject, const QString& line) {
    auto it = std::find_if(statusLines_.begin(), statusLines_.end(),
                           [&](const auto& l) { return l.first == subject; });
    if (line.isEmpty()) {
        if (it == statusLines_.end()) return;
        statusLines_.erase(it);
    } else if (it == statusLines_.end()) {
        statusLines_.emplace_back(subject, line);
    } else if (it->second != line) {
        it->second = line;
    } else {
        return;
    }
    QStringList lines;
    for (const auto& l : statusLines_) lines << l.second;
    ui_->lblStatus->setToolTip(lines.join(QLatin1Char('\n')));
}

QString MainDlg::StatusLine(const QString& subject) const {
    for (const auto& l : statusLines_)
        if (l.first == subject) return l.second;
    return {};
}

void MainDlg::ShowPortLine() {
    QString where;
    if (bSimulated_) {
        where = tr("имитация");
    } else if (Hrd() && Hrd()->Port()) {
        const RS232& port = *Hrd()->Port();
        where = port.PortDevice.empty()
                    ? QStringLiteral("COM%1 (%2)").arg(port.ComPortNumber).arg(Q(port.DevicePath()))
                    : Q(port.PortDevice);
    }
    SetStatusLine(QStringLiteral("Порт"), where.isEmpty() ? QString() : tr("Порт: ") + where);
}

void MainDlg::OnTickRecordShown(const TickRecord& record) {
    if (record.kind != TickRecord::Kind::Failed) return;
    // The last failure stays with its time, so a user sees why the link failed.
    const QString when =
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(record.Time.time_since_epoch())
                .count())
            .toString(QStringLiteral("HH:mm:ss"));
    const QString reason =
        record.FailReason.empty() ? QStringLiteral("?") : CoreText(record.FailReason);
    SetStatusLine(QStringLiteral("Ошибка"), tr("Ошибка: %1 (%2)").arg(reason, when));
}

// The small dialogs' side of the window.

// The port dialogs reach the port object afresh at every click.
void MainDlg::OnSetCom() {
    if (Hrd() && Hrd()->Port() && DialComPortSet::OnSetCom(*Hrd()->Port(), this, &ctl_->Units)) {
        if (!SaveSensUnits(Profile(), ctl_->Units))
            ShowMessageBox(this, tr("Не удалось записать единицы в профиль"));
        ShowUnits();
        if (chartWnd_) chartWnd_->SetUnits(ctl_->Units);
    }
    ShowPortLine();
}

void MainDlg::OnTestShortCut() {
    if (Hrd() && Hrd()->Port()) DialComPortSet::OnTestShortCut(*Hrd()->Port(), this);
}

void MainDlg::OnSaveSens() {
    switch (ctl_->OnSaveSens()) {
        case 1:
            saveNote_->ShowDone(tr("Настройки сохранены"));
            break;
        case 0:
            saveNote_->ShowFailed(tr("Ошибка записи настроек"));
            break;
        default:
            break;  // the validation prompt has said what was refused
    }
}

// These make their own validated transfer first (and the mode manager its closing one).
void MainDlg::OnModesMan() { ModesMan::OnModesMan(*ctl_, this); }

void MainDlg::OnPidClapParams() { Dial_PidCoeff::OnPidClapParams(*ctl_, this); }

void MainDlg::OnPidBakParams() { Dial_PidCoeff::OnPidBakParams(*ctl_, this); }

void MainDlg::CreatePidShowDlg() {
    // Without a parent, hidden until monitoring starts; every PID step feeds it.
    auto dlg = std::make_unique<Dial_PidShow>(nullptr);
    // Named as the coefficient dialogs are titled.
    dlg->NameRegulator(&ctl_->PBak_Pid, tr("ПИД давления бака"));
    dlg->NameRegulator(&ctl_->TBak_Pid, tr("ПИД температуры бака"));
    dlg->NameRegulator(&ctl_->TClapan_Pid, tr("ПИД стабилизации отбора"));
    ctl_->PidShowDlg = dlg.get();
    pidShowWnd_ = std::move(dlg);
}

// ---- The run program: the runner this window owns, its window, its step after each tick. ----

void MainDlg::CreateProgramButton() {
    // "Программа" under "Графики".
    btnProgram_ = new QPushButton(tr("Программа"), this);
    btnProgram_->setObjectName(QStringLiteral("btnProgram"));
    ui_->layMonitorCol->insertWidget(1, btnProgram_);
    connect(btnProgram_, &QPushButton::clicked, this, &MainDlg::OnProgram);
    programTick_.dlg = this;
    ctl_->AddTickListener(&programTick_);
}

void MainDlg::OnProgram() {
    if (!programWnd_) programWnd_ = new ProgramDlg(*this);
    programWnd_->LoadNames();
    programWnd_->Show();
    programWnd_->show();
    programWnd_->raise();
    programWnd_->activateWindow();
}

bool MainDlg::StartProgram(const std::string& name, QString& error) {
    Controller& c = *ctl_;
    if (program_ && program_->Active()) return error = tr("программа уже идёт"), false;
    if (bProgramOff_) return error = tr("идёт выключение"), false;
    if (!c.bMonitoring) return error = tr("сначала включите мониторинг (Вкл)"), false;
    if (c.VirtPBak_PowNum < 0 || c.VirtPBak_PowNum > kLastHeaterChannel ||
        c.Virt_SlivClapPowNum < 0 || c.Virt_SlivClapPowNum > kLastValveChannel)
        return error = tr("назначьте каналы нагревателя и клапана отбора"), false;
    if (c.pRelay) return error = tr("идёт автонастройка"), false;
    RunProgram p;
    {
        ProfileTransaction tx(c.profile);
        if (name.empty() || !ReadProgram(c.profile, name, p))
            return error = tr("в профиле нет программы «%1»").arg(QString::fromStdString(name)),
                   false;
    }
    if (!program_) {
        program_ = std::make_unique<ProgramRunner>(c, &alarms_);
        program_->OnEvent = [this](const ProgramEvent& e) { OnProgramEvent(e); };
        program_->SwitchOff = [this] { return SwitchOffForProgram(); };
        c.AddTickListener(program_.get());
    }
    std::string why;
    if (!program_->Start(p, why)) return error = QString::fromStdString(why), false;
    return true;
}

void MainDlg::SkipProgramStage() {
    if (program_) program_->Skip();
}

void MainDlg::EndProgram() {
    if (program_) program_->End("operator");
}

void MainDlg::ScheduleProgramStep() {
    if (!program_ || !program_->Active() || bProgramStepQueued_) return;
    bProgramStepQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        bProgramStepQueued_ = false;
        StepProgram();
    });
}

void MainDlg::StepProgram() {
    // The window's own end switches everything off; the program steps no more meanwhile.
    if (!program_ || bProgramOff_ || endState_ != EndState::None) return;
    program_->Step();
    if (programWnd_) programWnd_->Show();
}

void MainDlg::OnProgramEvent(const ProgramEvent& e) {
    // The chart's line where a stage begins, and where a program that did not complete ended.
    const double t =
        history_->Empty()
            ? std::chrono::duration<double>(ctl_->LastTickRecord().Time.time_since_epoch()).count()
            : history_->LastTime();
    const RunProgram& p = program_->Program();
    if (e.Event == ProgramEvent::Type::StageStarted)
        history_->AddMark(
            t, ProgramDlg::StageName(p.Stages[std::size_t(e.iStage)].Kind).toStdString());
    if (e.Event == ProgramEvent::Type::Ended && program_->EndReason() != "completed")
        history_->AddMark(
            t, tr("стоп: %1").arg(ProgramDlg::EndReasonText(program_->EndReason())).toStdString());
    if (e.Event == ProgramEvent::Type::Held && e.Reason == "alarm" && programWnd_)
        programWnd_->SetMessage(tr("Пауза по аварии: квитируйте её, затем «Продолжить»"));
    if (e.Event == ProgramEvent::Type::Ended && programWnd_)
        programWnd_->SetMessage(QString::fromStdString(program_->Summary()));
    if (programWnd_) programWnd_->Show();
}

// Heater and valve off and confirmed, as the exit's switch-off, waiting in an event loop of its
// own (the ticks go on; the window's buttons wait).
SwitchOffResult MainDlg::SwitchOffForProgram() {
    bProgramOff_ = true;
    if (programWnd_) programWnd_->Show();
    SwitchOffOptions o;
    o.iTimeoutMs = iSwitchOffTimeoutMs_;
    o.Wait = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, [&loop] { loop.exit(0); });
        return loop.exec() == 0;
    };
    const SwitchOffResult result = SwitchOffAndConfirm(*ctl_, o);
    for (const SwitchOffChannel& ch : result.Channels)
        if (!ch.bConfirmed)
            alarms_.RaiseOff(ch.iChannel, ch.iLastPower,
                             ch.Loop == "heater" ? "нагреватель" : "клапан отбора");
    bProgramOff_ = false;
    return result;
}
