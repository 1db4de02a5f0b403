#include "ui/DialComPortSet.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSerialPortInfo>
#include <QStandardItemModel>
#include <QTreeView>

#include "device/Loopback.h"
#include "device/RS232.h"
#include "settings/ModeParams.h"
#include "ui/DdxSupport.h"
#include "ui/MessageHook.h"
#include "ui_DialComPortSet.h"

namespace {
void SetIndex(QComboBox* combo, int index) {
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}
}  // namespace

bool DialComPortSet::HasDeviceChooser() {
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

DialComPortSet::DialComPortSet(RS232& port, QWidget* parent, SensUnits* units)
    : QDialog(parent),
      ComPortNumber(port.ComPortNumber),
      EnbMsg(port.EnbMsg),
      BaudRate(port.BaudRate),
      bParityCheck(port.bParityCheck),
      ParityType(port.ParityType),
      NumStopBits(port.NumStopBits),
      PortDevice(port.PortDevice),
      port_(port),
      ui_(std::make_unique<Ui::DialComPortSet>()),
      units_(units) {
    ui_->setupUi(this);
    if (units_) AddUnitFields();
    // Digits only, as the number edits always were; a pasted text is still checked on OK.
    auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    ui_->ComPortNumberEdit->setValidator(digits);
    ui_->BaudRateEdit->setValidator(digits);
    if (HasDeviceChooser()) {
        FillDeviceList();
    } else {
        ui_->PortDeviceLabel->hide();
        ui_->PortDeviceCombo->hide();
    }
    NameFieldsAfterLabels(this);
    connect(ui_->okButton, &QPushButton::clicked, this, &DialComPortSet::accept);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &DialComPortSet::reject);
    connect(ui_->closePortButton, &QPushButton::clicked, this, &DialComPortSet::OnClosePort);
    UpdateData(false);
}

DialComPortSet::~DialComPortSet() = default;

// The units the sensors' values are shown in, below the port's settings.
void DialComPortSet::AddUnitFields() {
    auto* box = new QGroupBox(QStringLiteral("Единицы датчиков"), this);
    auto* form = new QFormLayout(box);
    const char* const labels[3] = {
        "Температура:", "Давление (регулятор, журнал, графики):", "Давление в окне (Дбака):"};
    const std::string* values[3] = {&units_->TUnit, &units_->PBakUnit, &units_->PBakDispUnit};
    for (int i = 0; i < 3; ++i) {
        unitEdits_[i] = new QLineEdit(QString::fromStdString(*values[i]), box);
        unitEdits_[i]->setMaxLength(24);
        unitEdits_[i]->setObjectName(QStringLiteral("UnitEdit%1").arg(i));
        form->addRow(QString::fromUtf8(labels[i]), unitEdits_[i]);
    }
    ui_->mainLayout->insertWidget(1, box);  // below the port's settings
}

// The ports the system reports, path and description side by side; the empty first entry means
// the device follows ComPortNumber. Any other path may be typed.
void DialComPortSet::FillDeviceList() {
    auto* model = new QStandardItemModel(0, 2, this);
    model->appendRow(
        {new QStandardItem(QString()), new QStandardItem(QStringLiteral("COM n (ComPortNumber)"))});
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        if (!info.manufacturer().isEmpty() && !description.contains(info.manufacturer()))
            description += QStringLiteral(" (") + info.manufacturer() + QLatin1Char(')');
        model->appendRow(
            {new QStandardItem(info.systemLocation()), new QStandardItem(description)});
    }
    auto* view = new QTreeView(ui_->PortDeviceCombo);
    view->setHeaderHidden(true);
    view->setRootIsDecorated(false);
    view->setAllColumnsShowFocus(true);
    QComboBox* combo = ui_->PortDeviceCombo;
    combo->setModel(model);
    combo->setView(view);
    combo->setModelColumn(0);
    combo->setInsertPolicy(QComboBox::NoInsert);
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->setMinimumWidth(360);
}

bool DialComPortSet::ExchangeInt(QLineEdit* edit, int& value, int min, int max) {
    int v = 0;
    if (!ParseDdxInt(edit->text(), v)) {
        FailField(this, edit, QStringLiteral("Please enter an integer."));
        return false;
    }
    if (v < min || v > max) {
        FailField(this, edit,
                  QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max));
        return false;
    }
    value = v;
    return true;
}

bool DialComPortSet::UpdateData(bool bSaveAndValidate) {
    Ui::DialComPortSet& u = *ui_;
    if (!bSaveAndValidate) {
        u.ComPortNumberEdit->setText(QString::number(ComPortNumber));
        u.EnbMsgCheck->setChecked(EnbMsg != 0);
        u.BaudRateEdit->setText(QString::number(BaudRate));
        // The line uses only bit 0 of the flag.
        u.bParityCheckCheck->setChecked((bParityCheck & 1) != 0);
        SetIndex(u.ParityTypeCombo, ParityType);
        SetIndex(u.NumStopBitsCombo, NumStopBits);
        if (HasDeviceChooser()) {
            const int row = u.PortDeviceCombo->findText(QString::fromStdString(PortDevice));
            if (row >= 0)
                u.PortDeviceCombo->setCurrentIndex(row);
            else
                u.PortDeviceCombo->setEditText(QString::fromStdString(PortDevice));
        }
        return true;
    }
    if (!ExchangeInt(u.ComPortNumberEdit, ComPortNumber, 1, 32)) return false;
    EnbMsg = u.EnbMsgCheck->isChecked() ? 1 : 0;
    if (!ExchangeInt(u.BaudRateEdit, BaudRate, 2400, 115200)) return false;
    bParityCheck = u.bParityCheckCheck->isChecked() ? 1 : 0;
    ParityType = u.ParityTypeCombo->currentIndex();
    NumStopBits = u.NumStopBitsCombo->currentIndex();
    if (HasDeviceChooser()) PortDevice = u.PortDeviceCombo->currentText().trimmed().toStdString();
    return true;
}

void DialComPortSet::accept() {
    if (!UpdateData(true)) return;
    RS232& p = port_;
    if (ComPortNumber != p.ComPortNumber || BaudRate != p.BaudRate ||
        bParityCheck != p.bParityCheck || ParityType != p.ParityType ||
        NumStopBits != p.NumStopBits || PortDevice != p.PortDevice) {
        p.ComPortNumber = ComPortNumber;
        p.BaudRate = BaudRate;
        p.bParityCheck = bParityCheck;
        p.ParityType = ParityType;
        p.NumStopBits = NumStopBits;
        if (PortDevice != p.PortDevice) {
            p.PortDevice = PortDevice;
            // Chosen here, the device is the user's setting, no longer the run's --port.
            p.bPortDeviceTransient = false;
        }
        // The next transaction reopens the port with the new settings.
        p.bOpen = 0;
    }
    p.EnbMsg = EnbMsg;
    if (units_) {
        // An emptied text is the simulated sensor's default again.
        const SensUnits defaults;
        const std::string* fallback[3] = {&defaults.TUnit, &defaults.PBakUnit,
                                          &defaults.PBakDispUnit};
        std::string* fields[3] = {&units_->TUnit, &units_->PBakUnit, &units_->PBakDispUnit};
        for (int i = 0; i < 3; ++i) {
            const std::string text = unitEdits_[i]->text().trimmed().toStdString();
            *fields[i] = text.empty() ? *fallback[i] : text;
        }
    }
    QDialog::accept();
}

void DialComPortSet::OnClosePort() { port_.Close(); }

bool DialComPortSet::OnSetCom(RS232& port, QWidget* parent, SensUnits* units) {
    DialComPortSet dialog(port, parent, units);
    return dialog.exec() == QDialog::Accepted;
}

void DialComPortSet::OnTestShortCut(RS232& port, QWidget* parent) {
    // Up to a few seconds on a silent line; nothing else is served meanwhile.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const LoopbackOutcome outcome = RunLoopbackTest(port);
    QGuiApplication::restoreOverrideCursor();
    ShowMessageBox(parent,
                   outcome.bSuccess ? QStringLiteral("TestSuccess") : QStringLiteral("TestError"));
}
