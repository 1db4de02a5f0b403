// The transfers between the controller state and the form of the main window.
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "controller/Controller.h"
#include "settings/CNumber.h"
#include "settings/PresetKeys.h"

namespace {

constexpr int kPowerFields[6] = {IDC_POWER0, IDC_POWER1,   IDC_POWER2,
                                 IDC_POWER3, IDC_CONTRAST, IDC_BACKLIGHT};
constexpr int kAdcFields[4] = {IDC_ADC0, IDC_ADC1, IDC_ADC2, IDC_ADC3};
constexpr int kTempFields[4] = {IDC_TEMP0, IDC_TEMP1, IDC_TEMP2, IDC_TEMP3};

// A whole number as the dialog exchange reads it: blanks around it, an optional sign ('-' refused
// when unsigned), at least one digit, nothing else; false when it does not fit.
bool ParseWhole(const std::string& text, bool isUnsigned, long long& value) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '-') {
        if (isUnsigned) return false;
        neg = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > 0xFFFFFFFFLL) return false;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '\0') return false;
    if (neg) v = -v;
    if (isUnsigned ? v > static_cast<long long>(UINT_MAX) : (v > INT_MAX || v < INT_MIN))
        return false;
    value = v;
    return true;
}

// "%3d" of the value plus 0.5, cut toward zero; held within int.
std::string RoundedPercentText(double v) {
    double r = v + 0.5;
    int i = 0;
    if (r >= static_cast<double>(INT_MAX))
        i = INT_MAX;
    else if (r <= static_cast<double>(INT_MIN))
        i = INT_MIN;
    else if (!std::isnan(r))
        i = static_cast<int>(r);
    return CFormatInt(i, 3);
}

// A decimal field: a number too large for a double leaves the value as it was (the validated
// transfer refuses it instead).
void ReadReal(const std::string& text, double& field) {
    double v = 0.0;
    if (CAtofFinite(text, v)) field = v;
}

// A loop's parameter is a decimal setpoint when its mode uses a regulator.
bool DecimalParam(bool heater, int mode) { return LoopRegulator(heater, mode) != nullptr; }

// A mode parameter by its mode: 1 a whole number (7.9 gives 7.0), a regulator's setpoint a
// decimal, 0 (or no parameter) leaves it as it was.
void ParamByMode(bool heater, int mode, const std::string& text, double& param) {
    if (mode == 1)
        param = CAtoi(text);
    else if (DecimalParam(heater, mode))
        ReadReal(text, param);
}

// A real field shows "%6.2f" when that text reads back as the value, else the exact digits, so a
// stored 0.004 is not turned into 0.
std::string RealText(double v) { return FormatExactReal(v, 6); }

// A combo shows no selection for an index outside its entries.
int ComboIndex(int index, int count) { return index >= 0 && index < count ? index : -1; }

}  // namespace

// The text of a real field; a value as it was the last time keeps the text made then.
const std::string& Controller::RealFieldText(int id, double value) {
    MemoText& m = realTexts_[id];
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (!m.bSet || m.bits != bits) {
        m.text = RealText(value);
        m.bits = bits;
        m.bSet = true;
    }
    return m.text;
}

void Controller::PrepareForm() {
    for (int i = 0; i < 4; ++i)
        Form.Text[kAdcFields[i]] = std::to_string(static_cast<unsigned>(Adc.Adc[i] >> 5));
    for (int i = 0; i < 4; ++i)
        Form.Text[kTempFields[i]] = CFormatFixed(Temp.Temp[i] * 0.0625, 6, 2);
    for (int i = 0; i < 6; ++i)
        Form.Text[kPowerFields[i]] = std::to_string(static_cast<unsigned>(Power.Byte(i)));

    Form.Sel[IDC_TDEF_NUM] = ComboIndex(Virt_TDef_Num, 4);
    Form.Sel[IDC_TCOL_NUM] = ComboIndex(Virt_TCol_Num, 4);
    Form.Sel[IDC_TBAK_NUM] = ComboIndex(Virt_TBak_Num, 4);
    Form.Sel[IDC_PBAK_ADCNUM] = ComboIndex(VirtPBak_AdcNum, 4);
    Form.Sel[IDC_PBAK_POWNUM] = ComboIndex(VirtPBak_PowNum, 4);
    Form.Sel[IDC_SLIV_POWNUM] = ComboIndex(Virt_SlivClapPowNum, 6);

    Form.Text[IDC_PBAK_SHIFT] = RealFieldText(IDC_PBAK_SHIFT, dAdcPBakShift);
    Form.Text[IDC_PBAK_MULT] = RealFieldText(IDC_PBAK_MULT, dAdcPBakMult);

    DispTDef = TempAt(Virt_TDef_Num) * 0.0625;
    DispTCol = TempAt(Virt_TCol_Num) * 0.0625;
    DispTBak = TempAt(Virt_TBak_Num) * 0.0625;
    DispPBak = TankPressure(AdcAt(VirtPBak_AdcNum) >> 5);

    Form.Text[IDC_CUR_TDEF] = CFormatFixed(DispTDef, 6, 2);
    Form.Text[IDC_CUR_TCOL] = CFormatFixed(DispTCol, 6, 2);
    Form.Text[IDC_CUR_TDIFF] = CFormatFixed(DispTCol - DispTDef, 6, 2);
    Form.Text[IDC_CUR_PBAK] = CFormatFixed(DispPBak, 6, 2);
    Form.Text[IDC_CUR_TBAK] = CFormatFixed(DispTBak, 6, 2);
    Form.Text[IDC_CUR_BAKPOW] = CFormatInt(Power.Byte(VirtPBak_PowNum), 3);
    Form.Text[IDC_CUR_SLIVPOW] = CFormatInt(Power.Byte(Virt_SlivClapPowNum), 3);

    Form.Text[IDC_BAK_TMAX] = RealFieldText(IDC_BAK_TMAX, dBakTMax);
    Form.Text[IDC_SLIV_TCOLMAX] = RealFieldText(IDC_SLIV_TCOLMAX, dSlivTColMax);
    Form.Text[IDC_SLIV_TDEFMAX] = RealFieldText(IDC_SLIV_TDEFMAX, dSlivTDefMax);

    Form.Check[IDC_MONITOR] = bMonitoring ? 1 : 0;
    Form.Sel[IDC_BAK_MODE] = ComboIndex(BakMode, 4);
    Form.Check[IDC_BAK_ENABLE] = bBakEnable ? 1 : 0;
    Form.Text[IDC_BAK_CAPTION] = BakModeName(BakMode);
    Form.Enabled[IDC_BAK_PARAM] = BakMode != 0;
    Form.Enabled[IDC_BAK_ENABLE] = BakMode != 0;
    Form.Text[IDC_BAK_PARAM] = DecimalParam(true, BakMode)
                                   ? RealFieldText(IDC_BAK_PARAM, dBakNagrevParam)
                                   : RoundedPercentText(dBakNagrevParam);

    Form.Sel[IDC_SLIV_MODE] = ComboIndex(SlivMode, 5);
    Form.Check[IDC_SLIV_ENABLE] = bSlivEnable ? 1 : 0;
    Form.Text[IDC_SLIV_CAPTION] = SlivModeName(SlivMode);
    Form.Enabled[IDC_SLIV_PARAM] = SlivMode != 0;
    Form.Enabled[IDC_SLIV_ENABLE] = SlivMode != 0;
    Form.Text[IDC_SLIV_PARAM] = DecimalParam(false, SlivMode)
                                    ? RealFieldText(IDC_SLIV_PARAM, dSlivParam)
                                    : RoundedPercentText(dSlivParam);

    Form.Check[IDC_BREZENHEM] = bBrezenhem ? 1 : 0;
    Form.Text[IDC_BREZ_PERIOD] = CFormatInt(iBrezPeriod);
    Form.Check[IDC_FILE_WRITE] = bFileWrite ? 1 : 0;
    Form.Sel[IDC_OUT_TYPE] = ComboIndex(iOutType, 3);
    Form.Check[IDC_PARAM_OUT] = bParamOut ? 1 : 0;

    Form.Text[IDC_STATUS] = StatusText;
    Form.Text[IDC_INFO] = InfoText;
}

bool Controller::UpdateData(bool bSaveAndValidate) {
    if (!bSaveAndValidate) {
        PrepareForm();
        if (view) view->ControlsFromForm(Form);
        return true;
    }

    if (view) view->FormFromControls(Form);

    // Validation, in the exchange's order; the first failure stops it and nothing is copied.
    auto fail = [this](const std::string& text, int controlId) {
        if (view) view->ValidationPrompt(text, controlId);
        return false;
    };
    long long v = 0;
    for (int id : kAdcFields) {  // exchanged as unsigned numbers, the values discarded
        if (!ParseWhole(Form.GetText(id), true, v))
            return fail("Please enter a positive integer.", id);
    }
    std::uint8_t power[6];
    for (int i = 0; i < 6; ++i) {
        const int id = kPowerFields[i];
        if (!ParseWhole(Form.GetText(id), true, v) || v > 255)
            return fail("Please enter an integer between 0 and 255.", id);
        if (v > 100) return fail("Please enter an integer between 0 and 100.", id);
        power[i] = static_cast<std::uint8_t>(v);
    }
    if (!ParseWhole(Form.GetText(IDC_BREZ_PERIOD), false, v))
        return fail("Please enter an integer.", IDC_BREZ_PERIOD);
    static const KeyRange& periodRange = FindPresetKey("iBrezPeriod")->range;
    if (v < periodRange.min || v > periodRange.max)
        return fail(CFormat("Please enter an integer between %.0f and %.0f.", periodRange.min,
                            periodRange.max),
                    IDC_BREZ_PERIOD);
    const int period = static_cast<int>(v);
    // The decimal fields, in the order they are taken; a number too large for a double is not a
    // number the window can hold.
    const int bakMode = Form.GetSel(IDC_BAK_MODE), slivMode = Form.GetSel(IDC_SLIV_MODE);
    std::vector<int> realFields = {IDC_PBAK_SHIFT, IDC_PBAK_MULT, IDC_BAK_TMAX};
    if (DecimalParam(true, bakMode)) realFields.push_back(IDC_BAK_PARAM);
    realFields.push_back(IDC_SLIV_TCOLMAX);
    realFields.push_back(IDC_SLIV_TDEFMAX);
    if (DecimalParam(false, slivMode)) realFields.push_back(IDC_SLIV_PARAM);
    for (int id : realFields) {
        double d = 0.0;
        if (!CAtofFinite(Form.GetText(id), d)) return fail("Please enter a number.", id);
    }

    for (int i = 0; i < 6; ++i) Power.SetByte(i, power[i]);
    Virt_TDef_Num = Form.GetSel(IDC_TDEF_NUM);
    Virt_TCol_Num = Form.GetSel(IDC_TCOL_NUM);
    Virt_TBak_Num = Form.GetSel(IDC_TBAK_NUM);
    VirtPBak_AdcNum = Form.GetSel(IDC_PBAK_ADCNUM);
    VirtPBak_PowNum = Form.GetSel(IDC_PBAK_POWNUM);
    Virt_SlivClapPowNum = Form.GetSel(IDC_SLIV_POWNUM);
    ReadReal(Form.GetText(IDC_PBAK_SHIFT), dAdcPBakShift);
    ReadReal(Form.GetText(IDC_PBAK_MULT), dAdcPBakMult);
    ReadReal(Form.GetText(IDC_BAK_TMAX), dBakTMax);
    ReadReal(Form.GetText(IDC_SLIV_TCOLMAX), dSlivTColMax);
    ReadReal(Form.GetText(IDC_SLIV_TDEFMAX), dSlivTDefMax);
    bMonitoring = Form.GetCheck(IDC_MONITOR) ? 1 : 0;
    BakMode = Form.GetSel(IDC_BAK_MODE);
    bBakEnable = Form.GetCheck(IDC_BAK_ENABLE) ? 1 : 0;
    ParamByMode(true, BakMode, Form.GetText(IDC_BAK_PARAM), dBakNagrevParam);
    SlivMode = Form.GetSel(IDC_SLIV_MODE);
    bSlivEnable = Form.GetCheck(IDC_SLIV_ENABLE) ? 1 : 0;
    ParamByMode(false, SlivMode, Form.GetText(IDC_SLIV_PARAM), dSlivParam);
    bBrezenhem = Form.GetCheck(IDC_BREZENHEM) ? 1 : 0;
    iBrezPeriod = period;
    bFileWrite = Form.GetCheck(IDC_FILE_WRITE) ? 1 : 0;
    iOutType = Form.GetSel(IDC_OUT_TYPE);
    bParamOut = Form.GetCheck(IDC_PARAM_OUT) ? 1 : 0;
    return true;
}

void Controller::ReadParamsFromDialog() {
    if (view) view->FormFromControls(Form);
    Virt_TDef_Num = Form.GetSel(IDC_TDEF_NUM);
    Virt_TCol_Num = Form.GetSel(IDC_TCOL_NUM);
    Virt_TBak_Num = Form.GetSel(IDC_TBAK_NUM);
    VirtPBak_PowNum = Form.GetSel(IDC_PBAK_POWNUM);
    Virt_SlivClapPowNum = Form.GetSel(IDC_SLIV_POWNUM);
    VirtPBak_AdcNum = Form.GetSel(IDC_PBAK_ADCNUM);
    ReadReal(Form.GetText(IDC_PBAK_SHIFT), dAdcPBakShift);
    ReadReal(Form.GetText(IDC_PBAK_MULT), dAdcPBakMult);
    BakMode = Form.GetSel(IDC_BAK_MODE);
    bBakEnable = Form.GetCheck(IDC_BAK_ENABLE) ? 1 : 0;
    ParamByMode(true, BakMode, Form.GetText(IDC_BAK_PARAM), dBakNagrevParam);
    ReadReal(Form.GetText(IDC_BAK_TMAX), dBakTMax);
    SlivMode = Form.GetSel(IDC_SLIV_MODE);
    bSlivEnable = Form.GetCheck(IDC_SLIV_ENABLE) ? 1 : 0;
    ParamByMode(false, SlivMode, Form.GetText(IDC_SLIV_PARAM), dSlivParam);
    ReadReal(Form.GetText(IDC_SLIV_TCOLMAX), dSlivTColMax);
    ReadReal(Form.GetText(IDC_SLIV_TDEFMAX), dSlivTDefMax);
    iBrezPeriod = CAtoi(Form.GetText(IDC_BREZ_PERIOD));
    bBrezenhem = Form.GetCheck(IDC_BREZENHEM) ? 1 : 0;
    bFileWrite = Form.GetCheck(IDC_FILE_WRITE) ? 1 : 0;
    iOutType = Form.GetSel(IDC_OUT_TYPE);
    bParamOut = Form.GetCheck(IDC_PARAM_OUT) ? 1 : 0;
}

void Controller::EnableControls(bool on) {
    static constexpr int kSettingControls[] = {
        IDC_POWER0,       IDC_POWER1,       IDC_POWER2,       IDC_POWER3,
        IDC_CONTRAST,     IDC_BACKLIGHT,    IDC_TDEF_NUM,     IDC_TBAK_NUM,
        IDC_TCOL_NUM,     IDC_PBAK_POWNUM,  IDC_SLIV_POWNUM,  IDC_PBAK_ADCNUM,
        IDC_PBAK_SHIFT,   IDC_PBAK_MULT,    IDC_SLIV_MODE,    IDC_SLIV_PARAM,
        IDC_SLIV_TCOLMAX, IDC_SLIV_TDEFMAX, IDC_BAK_MODE,     IDC_BAK_PARAM,
        IDC_BAK_TMAX,     IDC_POWER_READ,   IDC_POWER_WRITE,  IDC_ADC_READ,
        IDC_TEMP_READ,    IDC_SETCOM,       IDC_TESTSHORTCUT, IDOK_,
        IDCANCEL_,        IDC_PID_CLAP,     IDC_PID_BAK,      IDC_BREZ_PERIOD,
        IDC_BREZENHEM,    IDC_MODESMAN,     IDC_FILE_WRITE,   IDC_PARAM_OUT,
    };
    for (int id : kSettingControls) {
        Form.Enabled[id] = on;
        ShowControl(id);
    }
    Form.Enabled[IDC_OUT_TYPE] = on && !Form.GetCheck(IDC_FILE_WRITE);
    ShowControl(IDC_OUT_TYPE);
}
