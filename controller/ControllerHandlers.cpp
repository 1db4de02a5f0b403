// The main window's handlers that are logic: the device buttons, the EEPROM button, "Запомнить",
// the mode lists, OK and the choice of regulator for the "ПИД параметры" buttons.
#include <cstdint>

#include "controller/Controller.h"
#include "device/Kr52hrd.h"

void Controller::OnPowerRead() {
    UpdateData(true);  // the result does not matter: the read overwrites the record
    if (!pHrd || !pHrd->ReadPowerData(Power)) {
        if (view) view->MessageBox("ErrorReadPowerData");
    } else {
        bPowerKnown = 1;
    }
    UpdateData(false);
}

void Controller::OnAdcRead() {
    UpdateData(true);
    if (!pHrd || !pHrd->ReadAdcData(Adc)) {
        if (view) view->MessageBox("ErrorReadAdcData");
    } else {
        bAdcKnown = 1;
    }
    UpdateData(false);
}

void Controller::OnTempRead() {
    UpdateData(true);
    if (!pHrd || !pHrd->ReadTemperatureData(Temp)) {
        if (view) view->MessageBox("ErrorReadTemperatureData");
    } else {
        bTempKnown = 1;
    }
    UpdateData(false);
}

void Controller::OnPowerWrite() {
    // An invalid field sends nothing: the record still holds its previous powers, which are
    // not what the operator typed.
    if (!UpdateData(true)) return;
    if (!pHrd || !pHrd->WritePowerData(Power)) {
        if (view) view->MessageBox("ErrorWritePowerData");
    }
    UpdateData(false);
}

void Controller::OnEepromWrite() {
    if (!UpdateData(true)) return;
    const std::uint8_t bytes[2] = {Power.Contrast, Power.Backlight};
    if (!pHrd || !pHrd->WriteEepromData(1, 2, bytes)) {
        if (view) view->MessageBox("Ошибка записи яркости и контрастности в EEPROM процессора");
    }
}

int Controller::OnSaveSens() {
    if (!UpdateData(true)) return -1;
    return SaveSensParams() ? 1 : 0;
}

// A mode list changed: the validated transfer takes the new mode, or nothing at all when a field
// is invalid (the closing transfer then puts the list back). A change to mode 0 switches its
// loop off through the enable handler, which clears the box and sends 0 once; otherwise the box
// could not be cleared any more and the channel would keep its last power.
void Controller::OnSlivModeChange() {
    if (UpdateData(true) && SlivMode == 0) SwitchSlivOff();
    UpdateData(false);
}

void Controller::OnBakModeChange() {
    if (UpdateData(true) && BakMode == 0) SwitchBakOff();
    UpdateData(false);
}

void Controller::OnPresetLoaded() {
    // The form first: the enable handlers read the parameters back from it, and it still shows
    // the set from before the load.
    UpdateData(false);
    if (BakMode == 0) SwitchBakOff();
    if (SlivMode == 0) SwitchSlivOff();
    UpdateData(false);
}

void Controller::SwitchBakOff() {
    if (bBakEnable) SetLoop(Loop::Heater, false);
}

void Controller::SwitchSlivOff() {
    if (bSlivEnable) SetLoop(Loop::DrawOff, false);
}

void Controller::SetMonitoring(bool on) {
    Form.Check[IDC_MONITOR] = on ? 1 : 0;
    ShowControl(IDC_MONITOR);
    OnMonitorSwitch();
}

void Controller::SetLoop(Loop loop, bool on) {
    const bool heater = loop == Loop::Heater;
    const int id = heater ? IDC_BAK_ENABLE : IDC_SLIV_ENABLE;
    Form.Check[id] = on ? 1 : 0;
    ShowControl(id);
    if (heater)
        OnBakEnable();
    else
        OnSlivEnable();
}

bool Controller::OpenLog(int level, bool params) {
    Form.Sel[IDC_OUT_TYPE] = level;
    ShowControl(IDC_OUT_TYPE);
    Form.Check[IDC_PARAM_OUT] = params ? 1 : 0;
    ShowControl(IDC_PARAM_OUT);
    Form.Check[IDC_FILE_WRITE] = 1;
    ShowControl(IDC_FILE_WRITE);
    OnDataFileSwitch();
    return DataFileOpen();
}

void Controller::CloseLog() {
    Form.Check[IDC_FILE_WRITE] = 0;
    ShowControl(IDC_FILE_WRITE);
    OnDataFileSwitch();
}

bool Controller::LoopBoxChecked(Loop loop) {
    if (view) view->FormFromControls(Form);
    return Form.GetCheck(loop == Loop::Heater ? IDC_BAK_ENABLE : IDC_SLIV_ENABLE) != 0;
}

bool Controller::OnOK() { return UpdateData(true); }

namespace {

PidData* RegulatorTarget(Controller& c, const PresetRegulator* r, std::string& title) {
    if (!r) return nullptr;
    title = r->title;
    return &(c.*r->pid);
}

}  // namespace

PidData* Controller::PidClapTarget(std::string& title) {
    return RegulatorTarget(*this, LoopRegulator(false, SlivMode), title);
}

PidData* Controller::PidBakTarget(std::string& title) {
    return RegulatorTarget(*this, LoopRegulator(true, BakMode), title);
}
