#include "controller/Controller.h"

#include "controller/DataLog.h"
#include "device/Kr52hrd.h"
#include "settings/ProfileStore.h"

Controller::Controller(ProfileStore& profile, Kr52hrd* hrd, View* view)
    : pHrd(hrd), view(view), profile(profile), Now([] { return std::time(nullptr); }), ClockNow([] {
          return std::chrono::system_clock::now();
      }) {
    // The eight assignment settings come from the profile all together or not at all.
    if (!LoadSensParams()) static_cast<SensAssignment&>(*this) = SensAssignment{};
    ::LoadSensUnits(profile, Units);
    PrepareForm();
}

// A file still open is closed without telling the view, which may be gone already.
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

double Controller::TankPressure(unsigned word) const {
    return (static_cast<double>(word) - dAdcPBakShift) * dAdcPBakMult;
}

void Controller::SendPowerChan(int channel, int lastChannel, int value) {
    if (!pHrd || channel < 0 || channel > lastChannel) return;
    iLoopSent[channel] = value;
    iLoopSentBy[channel] = lastChannel == kLastHeaterChannel ? kSentByHeater : kSentByValve;
    if (lastChannel == kLastHeaterChannel)
        iTickHeaterSent_ = value;
    else
        iTickValveSent_ = value;
    pHrd->WritePowerChanData(channel & 0xFF, value & 0xFF);
}

void Controller::AddTickListener(TickListener* listener) {
    if (listener) listeners_.push_back(listener);
}

void Controller::RemoveTickListener(TickListener* listener) { std::erase(listeners_, listener); }

void Controller::SetStatus(const std::string& text) {
    StatusText = text;
    Form.Text[IDC_STATUS] = StatusText;
    ShowControl(IDC_STATUS);
    if (!bInTick_) EmitRecord(TickRecord::Kind::Status);
}

void Controller::EmitRecord(TickRecord::Kind kind) {
    TickRecord r;
    r.kind = kind;
    r.Time = ClockNow ? ClockNow() : std::chrono::system_clock::now();
    r.iTickNum = iTickNum;
    r.TBak = TBak;
    r.PBak = PBak;
    r.TDef = TDef;
    r.TCol = TCol;
    r.PowBak = PowBak;
    r.PowCol = PowCol;
    r.LampTBak = Form.Lamp[0];
    r.LampTDef = Form.Lamp[1];
    r.LampTCol = Form.Lamp[2];
    r.bStatusChanged = StatusText != lastRecord_.Status;
    r.Status = StatusText;
    r.bMonitoring = bMonitoring != 0;
    r.bLinkHalt = kind == TickRecord::Kind::Failed && StatusText == "Ошибка связи";
    r.bDataHalt = kind == TickRecord::Kind::Failed && StatusText == "Ошибка данных";
    if (kind == TickRecord::Kind::Failed) {
        r.FailReason = tickFailReason_;
        for (int i = 0; i < 3; ++i) r.BadThermo[i] = tickBadThermo_[i];
    }
    if (DataFile && DataFile->Failing()) {
        r.bLogFailing = true;
        r.LogError = DataFile->LastError();
    }
    r.bBakEnable = bBakEnable != 0;
    r.bSlivEnable = bSlivEnable != 0;
    r.BakMode = BakMode;
    r.SlivMode = SlivMode;
    r.dBakNagrevParam = dBakNagrevParam;
    r.dSlivParam = dSlivParam;
    r.dBakTMax = dBakTMax;
    r.dSlivTDefMax = dSlivTDefMax;
    r.dSlivTColMax = dSlivTColMax;
    if (iTickHeaterSent_ >= 0) {
        r.iHeaterChannel = VirtPBak_PowNum;
        r.iHeaterSent = iTickHeaterSent_;
    }
    if (iTickValveSent_ >= 0) {
        r.iValveChannel = Virt_SlivClapPowNum;
        r.iValveSent = iTickValveSent_;
    }
    if (kind == TickRecord::Kind::Tick) {
        bLastPidStep_[0] = bTickPidStep_[0];
        bLastPidStep_[1] = bTickPidStep_[1];
    }
    r.PowBakRead = VirtPBak_PowNum >= 0 && VirtPBak_PowNum <= kLastHeaterChannel
                       ? Power.Byte(VirtPBak_PowNum)
                       : -1;
    r.PowColRead = Virt_SlivClapPowNum >= 0 && Virt_SlivClapPowNum <= kLastValveChannel
                       ? Power.Byte(Virt_SlivClapPowNum)
                       : -1;
    r.bBakPidStep = bMonitoring && bLastPidStep_[0];
    r.bSlivPidStep = bMonitoring && bLastPidStep_[1];
    r.dBakSeVal = PidBakLog.SeVal;
    r.dSlivSeVal = PidClapLog.SeVal;
    lastRecord_ = r;
    // A listener may remove itself; iterate over a copy.
    const std::vector<TickListener*> listeners = listeners_;
    for (TickListener* l : listeners) l->OnTickRecord(lastRecord_);
}

void Controller::WriteLog(const std::string& text, bool bRecord) {
    if (!DataFile) return;
    DataFile->Write(text, bRecord);
    CheckDataLog();
}

// The single point where a failure episode of the data log is said.
void Controller::CheckDataLog() {
    if (!DataFile) return;
    const int episodes = DataFile->FailureEpisodes();
    if (episodes == iLogEpisodesSeen_) return;
    iLogEpisodesSeen_ = episodes;
    if (view) view->DataLogWriteFailed(DataFile->Path());
}

void Controller::CloseDataFile() {
    if (!DataFile) return;
    DataFile->Close();
    CheckDataLog();
    iLogLost = DataFile->LostRecords();
    LogLostReason = DataFile->LastError();
    DataFile.reset();
}

void Controller::SetLamps(int tank, int def, int col) {
    const int lamps[3] = {tank, def, col};
    for (int i = 0; i < 3; ++i) {
        if (lamps[i] < -1 || lamps[i] > 1) continue;  // -2: leave this lamp as it is
        Form.Lamp[i] = lamps[i];
        ShowControl(IDC_LAMP_TBAK + i);
    }
}
