#include "controller/Controller.h"

#include "controller/DataLog.h"
#include "device/Kr52hrd.h"
#include "settings/ProfileStore.h"

Controller::Controller(ProfileStore& profile, Kr52hrd* hrd, View* view)
    : pHrd(hrd), view(view), profile(profile), Now([] { return std::time(nullptr); }) {
    // The eight assignment settings come from the profile all together or not at all.
    if (!LoadSensParams()) static_cast<SensAssignment&>(*this) = SensAssignment{};
    PrepareForm();
}

Controller::~Controller() = default;

bool Controller::LoadSensParams() { return ::LoadSensParams(profile, *this); }

bool Controller::SaveSensParams() { return ::SaveSensParams(profile, *this); }

bool Controller::DataFileOpen() const { return DataFile != nullptr; }

void Controller::ShowControl(int controlId) {
    if (view) view->ControlChanged(Form, controlId);
}

int Controller::TempAt(int index) const { return index >= 0 && index < 4 ? Temp.Temp[index] : 0; }

unsigned Controller::AdcAt(int index) const {
    return index >= 0 && index < 4 ? Adc.Adc[index] : 0u;
}

void Controller::SendPowerChan(int channel, int lastChannel, int value) {
    if (!pHrd || channel < 0 || channel > lastChannel) return;
    pHrd->WritePowerChanData(channel & 0xFF, value & 0xFF);
}

void Controller::WriteLog(const std::string& text) {
    if (!DataFile) return;
    if (!DataFile->Write(text) && !bLogWriteFailReported_) {
        bLogWriteFailReported_ = true;
        if (view) view->DataLogWriteFailed(DataFile->Path());
    }
}

void Controller::SetLamps(int tank, int def, int col) {
    const int lamps[3] = {tank, def, col};
    for (int i = 0; i < 3; ++i) {
        if (lamps[i] < -1 || lamps[i] > 1) continue;  // -2: leave this lamp as it is
        Form.Lamp[i] = lamps[i];
        ShowControl(IDC_LAMP_TBAK + i);
    }
}
