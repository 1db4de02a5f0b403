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
    if (!bBakEnable) return;
    Form.Check[IDC_BAK_ENABLE] = 0;
    ShowControl(IDC_BAK_ENABLE);
    OnBakEnable();
}

void Controller::SwitchSlivOff() {
    if (!bSlivEnable) return;
    Form.Check[IDC_SLIV_ENABLE] = 0;
    ShowControl(IDC_SLIV_ENABLE);
    OnSlivEnable();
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
