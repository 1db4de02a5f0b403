// The controller state and its transfers to and from the form, without a device.
#include <gtest/gtest.h>

#include <algorithm>

#include "controller/Controller.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"
#include "tests/controller/RecordingView.h"

namespace {

class TransfersTest : public ::testing::Test {
protected:
    MemoryProfileStore profile;
    RecordingView view;
    Controller c{profile, nullptr, &view};

    // The form a fresh controller shows: the reference for "nothing changed".
    MainForm FreshForm() {
        MemoryProfileStore p;
        RecordingView v;
        Controller fresh(p, nullptr, &v);
        fresh.UpdateData(false);
        return fresh.Form;
    }
};

TEST_F(TransfersTest, FreshStartShowsTheDefaults) {
    c.UpdateData(false);
    const std::pair<int, const char*> texts[] = {
        {IDC_ADC0, "1"},
        {IDC_ADC1, "2"},
        {IDC_ADC2, "3"},
        {IDC_ADC3, "4"},
        {IDC_TEMP0, "  0.62"},
        {IDC_TEMP1, "  0.69"},
        {IDC_TEMP2, "  0.75"},
        {IDC_TEMP3, "  0.81"},
        {IDC_POWER0, "0"},
        {IDC_POWER1, "10"},
        {IDC_POWER2, "20"},
        {IDC_POWER3, "30"},
        {IDC_CONTRAST, "40"},
        {IDC_BACKLIGHT, "50"},
        {IDC_PBAK_SHIFT, "  0.00"},
        {IDC_PBAK_MULT, "  1.00"},
        {IDC_CUR_TDEF, "  0.62"},
        {IDC_CUR_TCOL, "  0.69"},
        {IDC_CUR_TDIFF, "  0.06"},
        {IDC_CUR_PBAK, "  3.00"},
        {IDC_CUR_TBAK, "  0.75"},
        {IDC_CUR_BAKPOW, "  0"},
        {IDC_CUR_SLIVPOW, " 10"},
        {IDC_BAK_TMAX, " 98.00"},
        {IDC_SLIV_TCOLMAX, " 95.00"},
        {IDC_SLIV_TDEFMAX, " 78.60"},
        {IDC_BAK_CAPTION, "Не используется"},
        {IDC_SLIV_CAPTION, "Не используется"},
        {IDC_BAK_PARAM, "  5"},
        {IDC_SLIV_PARAM, "  7"},
        {IDC_BREZ_PERIOD, "10"},
        {IDC_STATUS, "Отключен"},
        {IDC_INFO, ""},
    };
    for (const auto& [id, text] : texts) EXPECT_EQ(c.Form.GetText(id), text) << "control " << id;
    const std::pair<int, int> sels[] = {
        {IDC_TDEF_NUM, 0},    {IDC_TCOL_NUM, 1},    {IDC_TBAK_NUM, 2},
        {IDC_PBAK_ADCNUM, 2}, {IDC_PBAK_POWNUM, 0}, {IDC_SLIV_POWNUM, 1},
        {IDC_BAK_MODE, 0},    {IDC_SLIV_MODE, 0},   {IDC_OUT_TYPE, 0}};
    for (const auto& [id, sel] : sels) EXPECT_EQ(c.Form.GetSel(id), sel) << "list " << id;
    for (int id : {IDC_BAK_PARAM, IDC_BAK_ENABLE, IDC_SLIV_PARAM, IDC_SLIV_ENABLE})
        EXPECT_FALSE(c.Form.IsEnabled(id)) << id;
    EXPECT_TRUE(c.Form.IsEnabled(IDC_OUT_TYPE));
    for (int id : {IDC_MONITOR, IDC_BAK_ENABLE, IDC_SLIV_ENABLE, IDC_FILE_WRITE, IDC_PARAM_OUT,
                   IDC_BREZENHEM})
        EXPECT_EQ(c.Form.GetCheck(id), 0) << id;
    EXPECT_EQ(view.controlsFromForm, 1);
}

TEST_F(TransfersTest, ConstructionFillsTheFormWithoutTheView) {
    EXPECT_EQ(view.controlsFromForm, 0);
    const MainForm constructed = c.Form;
    c.UpdateData(false);
    EXPECT_EQ(c.Form.Text, constructed.Text);
    EXPECT_EQ(c.Form.Sel, constructed.Sel);
    EXPECT_EQ(c.Form.Check, constructed.Check);
    EXPECT_EQ(c.Form.Enabled, constructed.Enabled);
}

TEST_F(TransfersTest, SensorAssignmentIsTakenAllOrNothing) {
    MemoryProfileStore full;
    const std::pair<const char*, const char*> keys[] = {
        {"Virt_TDef_Num", "3"},        {"Virt_TCol_Num", "2"},      {"Virt_TBak_Num", "1"},
        {"VirtPBak_AdcNum", "0"},      {"VirtPBak_PowNum", "3"},    {"Virt_SlivClapPowNum", "5"},
        {"dAdcPBakShift", "   12.50"}, {"dAdcPBakMult", "    0.25"}};
    for (const auto& [k, v] : keys) full.values[{"SensParams", k}] = v;
    {
        Controller loaded(full, nullptr, &view);
        EXPECT_EQ(loaded.Virt_TDef_Num, 3);
        EXPECT_EQ(loaded.VirtPBak_PowNum, 3);
        EXPECT_EQ(loaded.Virt_SlivClapPowNum, 5);
        EXPECT_DOUBLE_EQ(loaded.dAdcPBakShift, 12.5);
        EXPECT_DOUBLE_EQ(loaded.dAdcPBakMult, 0.25);
    }
    full.values.erase({"SensParams", "dAdcPBakMult"});
    Controller partial(full, nullptr, &view);
    const SensAssignment def;
    EXPECT_EQ(partial.Virt_TDef_Num, def.Virt_TDef_Num);
    EXPECT_EQ(partial.Virt_TCol_Num, def.Virt_TCol_Num);
    EXPECT_EQ(partial.Virt_TBak_Num, def.Virt_TBak_Num);
    EXPECT_EQ(partial.VirtPBak_AdcNum, def.VirtPBak_AdcNum);
    EXPECT_EQ(partial.VirtPBak_PowNum, def.VirtPBak_PowNum);
    EXPECT_EQ(partial.Virt_SlivClapPowNum, def.Virt_SlivClapPowNum);
    EXPECT_DOUBLE_EQ(partial.dAdcPBakShift, 0.0);
    EXPECT_DOUBLE_EQ(partial.dAdcPBakMult, 1.0);
}

// The parameter field by the mode: whole number in mode 1, decimal in the regulated modes,
// untouched in mode 0; shown as "%3d" of value + 0.5 or "%6.2f".
struct ParamCase {
    bool heater;
    int mode;
    const char* typed;
    double stored;
    const char* shown;
};

TEST_F(TransfersTest, ParameterFollowsTheModeRule) {
    const ParamCase cases[] = {
        {false, 1, "7.9", 7.0, "  7"},      {false, 2, "7.9", 7.9, "  7.90"},
        {false, 4, "-2.5", -2.5, " -2.50"}, {false, 0, "55", 7.0, "  7"},
        {true, 1, "7.9", 7.0, "  7"},       {true, 3, "78.6abc", 78.6, " 78.60"},
        {true, 2, "x", 0.0, "  0.00"},      {true, 0, "33", 5.0, "  5"},
        {false, 1, " 12", 12.0, " 12"},
    };
    for (const auto& k : cases) {
        MemoryProfileStore p;
        RecordingView v;
        Controller x(p, nullptr, &v);
        const int modeId = k.heater ? IDC_BAK_MODE : IDC_SLIV_MODE;
        const int paramId = k.heater ? IDC_BAK_PARAM : IDC_SLIV_PARAM;
        x.Form.Sel[modeId] = k.mode;
        x.Form.Text[paramId] = k.typed;
        ASSERT_TRUE(x.UpdateData(true));
        EXPECT_DOUBLE_EQ(k.heater ? x.dBakNagrevParam : x.dSlivParam, k.stored) << k.typed;
        x.UpdateData(false);
        EXPECT_EQ(x.Form.GetText(paramId), k.shown) << k.typed;
        EXPECT_EQ(x.Form.IsEnabled(paramId), k.mode != 0);
        EXPECT_EQ(x.Form.IsEnabled(k.heater ? IDC_BAK_ENABLE : IDC_SLIV_ENABLE), k.mode != 0);
    }
}

TEST_F(TransfersTest, StoredParameterIsRoundedForDisplayAndKeptAcrossModes) {
    c.SlivMode = 1;
    c.dSlivParam = 7.6;
    c.UpdateData(false);
    EXPECT_EQ(c.Form.GetText(IDC_SLIV_PARAM), "  8");
    EXPECT_EQ(c.Form.GetText(IDC_SLIV_CAPTION), "ШИМ(%)");
    c.dSlivParam = -0.7;  // -0.2 cut toward zero
    c.UpdateData(false);
    EXPECT_EQ(c.Form.GetText(IDC_SLIV_PARAM), "  0");

    // Mode 1 to mode 2 keeps the number: 7 becomes the setpoint 7.00.
    c.Form.Text[IDC_SLIV_PARAM] = "7.9";
    ASSERT_TRUE(c.UpdateData(true));
    c.UpdateData(false);
    c.Form.Sel[IDC_SLIV_MODE] = 2;
    ASSERT_TRUE(c.UpdateData(true));
    c.UpdateData(false);
    EXPECT_EQ(c.Form.GetText(IDC_SLIV_PARAM), "  7.00");
    EXPECT_EQ(c.Form.GetText(IDC_SLIV_CAPTION), "Тдефлегм");
}

TEST_F(TransfersTest, ValidTransferCopiesEveryField) {
    const std::pair<int, const char*> texts[] = {
        {IDC_POWER0, " 1 "},        {IDC_POWER1, "+2"},          {IDC_POWER2, "100"},
        {IDC_POWER3, "0"},          {IDC_CONTRAST, "55"},        {IDC_BACKLIGHT, "66"},
        {IDC_PBAK_SHIFT, "1.5abc"}, {IDC_PBAK_MULT, "abc"},      {IDC_BAK_TMAX, " 1e2"},
        {IDC_SLIV_TCOLMAX, "-3"},   {IDC_SLIV_TDEFMAX, "70.25"}, {IDC_BREZ_PERIOD, " 1000 "},
        {IDC_ADC0, "2047"},
    };
    for (const auto& [id, text] : texts) c.Form.Text[id] = text;
    c.Form.Sel[IDC_TDEF_NUM] = 3;
    c.Form.Sel[IDC_TCOL_NUM] = 2;
    c.Form.Sel[IDC_TBAK_NUM] = 1;
    c.Form.Sel[IDC_PBAK_ADCNUM] = 0;
    c.Form.Sel[IDC_PBAK_POWNUM] = 3;
    c.Form.Sel[IDC_SLIV_POWNUM] = -1;
    c.Form.Sel[IDC_OUT_TYPE] = 2;
    for (int id : {IDC_MONITOR, IDC_BAK_ENABLE, IDC_SLIV_ENABLE, IDC_BREZENHEM, IDC_FILE_WRITE,
                   IDC_PARAM_OUT})
        c.Form.Check[id] = 1;
    ASSERT_TRUE(c.UpdateData(true));
    EXPECT_TRUE(view.prompts.empty());
    const int power[6] = {1, 2, 100, 0, 55, 66};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.Power.Byte(i), power[i]) << i;
    EXPECT_EQ(c.Virt_TDef_Num, 3);
    EXPECT_EQ(c.Virt_TCol_Num, 2);
    EXPECT_EQ(c.Virt_TBak_Num, 1);
    EXPECT_EQ(c.VirtPBak_AdcNum, 0);
    EXPECT_EQ(c.VirtPBak_PowNum, 3);
    EXPECT_EQ(c.Virt_SlivClapPowNum, -1);
    EXPECT_DOUBLE_EQ(c.dAdcPBakShift, 1.5);
    EXPECT_DOUBLE_EQ(c.dAdcPBakMult, 0.0);
    EXPECT_DOUBLE_EQ(c.dBakTMax, 100.0);
    EXPECT_DOUBLE_EQ(c.dSlivTColMax, -3.0);
    EXPECT_DOUBLE_EQ(c.dSlivTDefMax, 70.25);
    EXPECT_EQ(c.iBrezPeriod, 1000);
    EXPECT_EQ(c.iOutType, 2);
    EXPECT_EQ(
        c.bMonitoring + c.bBakEnable + c.bSlivEnable + c.bBrezenhem + c.bFileWrite + c.bParamOut,
        6);
    // The ADC and temperature images are never taken from the window.
    EXPECT_EQ(c.Adc.Adc[0], 32);
}

// Each invalid entry gives its prompt on its control and leaves the whole state as it was,
// although other fields were changed too.
struct InvalidCase {
    int id;
    const char* text;
    const char* prompt;
};

TEST_F(TransfersTest, InvalidEntryLeavesEveryFieldUnchanged) {
    const InvalidCase cases[] = {
        {IDC_POWER0, "101", "Please enter an integer between 0 and 100."},
        {IDC_BACKLIGHT, "255", "Please enter an integer between 0 and 100."},
        {IDC_CONTRAST, "256", "Please enter an integer between 0 and 255."},
        {IDC_POWER2, "-1", "Please enter an integer between 0 and 255."},
        {IDC_POWER3, "12x", "Please enter an integer between 0 and 255."},
        {IDC_POWER1, "", "Please enter an integer between 0 and 255."},
        {IDC_BREZ_PERIOD, "5000", "Please enter an integer between 0 and 1000."},
        {IDC_BREZ_PERIOD, "-1", "Please enter an integer between 0 and 1000."},
        {IDC_BREZ_PERIOD, "ten", "Please enter an integer."},
        {IDC_BREZ_PERIOD, "99999999999", "Please enter an integer."},
        {IDC_ADC2, "-3", "Please enter a positive integer."},
        {IDC_ADC0, "", "Please enter a positive integer."},
        // A decimal too large for a double.
        {IDC_PBAK_SHIFT, "1e999", "Please enter a number."},
        {IDC_PBAK_MULT, "-1e400", "Please enter a number."},
        {IDC_SLIV_TCOLMAX, "9e99999", "Please enter a number."},
        {IDC_SLIV_TDEFMAX, "  1e309 ", "Please enter a number."},
    };
    const MainForm fresh = FreshForm();
    for (const auto& k : cases) {
        MemoryProfileStore p;
        RecordingView v;
        Controller x(p, nullptr, &v);
        x.Form.Text[k.id] = k.text;
        x.Form.Text[IDC_BAK_TMAX] = "50";
        x.Form.Sel[IDC_BAK_MODE] = 2;
        x.Form.Text[IDC_BAK_PARAM] = "1.5";
        x.Form.Sel[IDC_TDEF_NUM] = 3;
        x.Form.Check[IDC_MONITOR] = 1;
        EXPECT_FALSE(x.UpdateData(true)) << k.text;
        ASSERT_EQ(v.prompts.size(), 1u) << k.text;
        EXPECT_EQ(v.prompts[0].first, k.prompt) << k.id << " " << k.text;
        EXPECT_EQ(v.prompts[0].second, k.id);
        x.UpdateData(false);
        EXPECT_EQ(x.Form.Text, fresh.Text) << k.id << " " << k.text;
        EXPECT_EQ(x.Form.Sel, fresh.Sel);
        EXPECT_EQ(x.Form.Check, fresh.Check);
    }
}

TEST_F(TransfersTest, ValidationStopsAtTheFirstFailureInItsOrder) {
    c.Form.Text[IDC_BREZ_PERIOD] = "5000";
    c.Form.Text[IDC_POWER3] = "101";
    c.Form.Text[IDC_ADC3] = "x";
    EXPECT_FALSE(c.UpdateData(true));
    c.Form.Text[IDC_ADC3] = "4";
    EXPECT_FALSE(c.UpdateData(true));
    c.Form.Text[IDC_POWER3] = "30";
    EXPECT_FALSE(c.UpdateData(true));
    ASSERT_EQ(view.prompts.size(), 3u);
    EXPECT_EQ(view.prompts[0].second, IDC_ADC3);
    EXPECT_EQ(view.prompts[1].second, IDC_POWER3);
    EXPECT_EQ(view.prompts[2].second, IDC_BREZ_PERIOD);
}

TEST_F(TransfersTest, UncheckedReadTakesWhatTheValidatedOneRefuses) {
    c.Form.Text[IDC_BREZ_PERIOD] = "5000";
    c.Form.Text[IDC_POWER0] = "101";
    c.Form.Sel[IDC_TCOL_NUM] = -1;
    c.Form.Sel[IDC_SLIV_MODE] = 1;
    c.Form.Text[IDC_SLIV_PARAM] = "7.9";
    c.Form.Check[IDC_MONITOR] = 1;
    c.ReadParamsFromDialog();
    EXPECT_TRUE(view.prompts.empty());
    EXPECT_EQ(c.iBrezPeriod, 5000);
    EXPECT_EQ(c.Power.Byte(0), 0);  // the power fields are not read
    EXPECT_EQ(c.bMonitoring, 0);    // nor the monitoring switch
    EXPECT_EQ(c.Virt_TCol_Num, -1);
    EXPECT_DOUBLE_EQ(c.dSlivParam, 7.0);

    EXPECT_FALSE(c.UpdateData(true));
    EXPECT_EQ(view.prompts.back().first, "Please enter an integer between 0 and 100.");
    c.Form.Text[IDC_POWER0] = "0";
    EXPECT_FALSE(c.UpdateData(true));
    EXPECT_EQ(view.prompts.back().first, "Please enter an integer between 0 and 1000.");
}

TEST_F(TransfersTest, ValveChannelFiveShowsTheBacklightByte) {
    c.Virt_SlivClapPowNum = 5;
    c.VirtPBak_PowNum = 3;
    c.UpdateData(false);
    EXPECT_EQ(c.Form.GetText(IDC_CUR_SLIVPOW), " 50");
    EXPECT_EQ(c.Form.GetText(IDC_CUR_BAKPOW), " 30");
    EXPECT_EQ(c.Form.GetSel(IDC_SLIV_POWNUM), 5);
}

TEST_F(TransfersTest, IndicesOutsideTheirTablesAreShownSafely) {
    c.Virt_TDef_Num = 4;
    c.Virt_TCol_Num = -1;
    c.Virt_TBak_Num = 1000000;
    c.VirtPBak_AdcNum = -7;
    c.VirtPBak_PowNum = 6;
    c.Virt_SlivClapPowNum = -1;
    c.BakMode = 4;
    c.SlivMode = -1;
    c.iOutType = 3;
    c.dBakNagrevParam = 1e300;  // "%3d" of a value beyond int
    c.UpdateData(false);
    for (int id : {IDC_TDEF_NUM, IDC_TCOL_NUM, IDC_TBAK_NUM, IDC_PBAK_ADCNUM, IDC_PBAK_POWNUM,
                   IDC_SLIV_POWNUM, IDC_BAK_MODE, IDC_SLIV_MODE, IDC_OUT_TYPE})
        EXPECT_EQ(c.Form.GetSel(id), -1) << id;
    EXPECT_EQ(c.Form.GetText(IDC_BAK_CAPTION), "?");
    EXPECT_EQ(c.Form.GetText(IDC_SLIV_CAPTION), "?");
    for (int id : {IDC_CUR_TDEF, IDC_CUR_TCOL, IDC_CUR_TBAK, IDC_CUR_TDIFF, IDC_CUR_PBAK})
        EXPECT_EQ(c.Form.GetText(id), "  0.00") << id;
    EXPECT_EQ(c.Form.GetText(IDC_CUR_BAKPOW), "  0");
    EXPECT_EQ(c.Form.GetText(IDC_CUR_SLIVPOW), "  0");
    EXPECT_EQ(c.Form.GetText(IDC_BAK_PARAM), "2147483647");
    // A mode outside the table leaves its parameter as it is.
    c.Form.Text[IDC_SLIV_PARAM] = "12";
    ASSERT_TRUE(c.UpdateData(true));
    EXPECT_DOUBLE_EQ(c.dSlivParam, 7.0);
}

TEST_F(TransfersTest, EnableControlsSetsTheSettingControls) {
    const int setting[] = {1007, 1008, 1009, 1010, 1030, 1031, 1019, 1020, 1021, 1032, 1033, 1022,
                           1036, 1038, 1023, 1024, 1040, 1041, 1026, 1027, 1039, 1006, 1029, 1004,
                           1005, 1000, 1001, 1,    2,    1055, 1056, 1049, 1060, 1050, 1061, 1062};
    const int never[] = {1034, 1035, 1037, 1042, 1051, 1057, 1002, 1003, 1048};
    c.SlivMode = 2;
    c.BakMode = 3;
    c.UpdateData(false);  // 1034 and 1035 enabled by their modes
    c.EnableControls(false);
    for (int id : setting) EXPECT_FALSE(c.Form.IsEnabled(id)) << id;
    for (int id : never) EXPECT_TRUE(c.Form.IsEnabled(id)) << id;
    EXPECT_FALSE(c.Form.IsEnabled(IDC_OUT_TYPE));
    c.EnableControls(true);
    for (int id : setting) EXPECT_TRUE(c.Form.IsEnabled(id)) << id;
    EXPECT_TRUE(c.Form.IsEnabled(IDC_OUT_TYPE));
    c.Form.Check[IDC_FILE_WRITE] = 1;  // an open log keeps the level list disabled
    c.EnableControls(true);
    EXPECT_FALSE(c.Form.IsEnabled(IDC_OUT_TYPE));
    EXPECT_NE(std::find(view.changed.begin(), view.changed.end(), IDC_OUT_TYPE),
              view.changed.end());
}

TEST_F(TransfersTest, PidTargetsFollowTheMode) {
    std::string title;
    const char* clap[] = {nullptr,
                          nullptr,
                          "ПИД стабилизации отбора",
                          "ПИД стабилизации отбора",
                          "ПИД стабилизации отбора",
                          nullptr};
    for (int mode = 0; mode <= 5; ++mode) {
        c.SlivMode = mode;
        title.clear();
        PidData* p = c.PidClapTarget(title);
        EXPECT_EQ(p != nullptr, clap[mode] != nullptr) << mode;
        if (p) {
            EXPECT_EQ(p, &c.TClapan_Pid);
            EXPECT_EQ(title, clap[mode]);
        }
    }
    const std::pair<int, PidData*> bak[] = {
        {0, nullptr}, {1, nullptr}, {2, &c.PBak_Pid}, {3, &c.TBak_Pid}, {-1, nullptr}};
    for (const auto& [mode, target] : bak) {
        c.BakMode = mode;
        title.clear();
        EXPECT_EQ(c.PidBakTarget(title), target) << mode;
    }
    c.BakMode = 2;
    c.PidBakTarget(title);
    EXPECT_EQ(title, "ПИД давления бака");
    c.BakMode = 3;
    c.PidBakTarget(title);
    EXPECT_EQ(title, "ПИД температуры бака");
}

TEST_F(TransfersTest, ModeListTakesTheNewModeOnlyWhenTheFormIsValid) {
    c.Form.Sel[IDC_BAK_MODE] = 2;
    c.OnBakModeChange();
    EXPECT_EQ(c.BakMode, 2);
    EXPECT_EQ(c.Form.GetText(IDC_BAK_CAPTION), "Давление");
    EXPECT_TRUE(c.Form.IsEnabled(IDC_BAK_PARAM));
    EXPECT_TRUE(c.Form.IsEnabled(IDC_BAK_ENABLE));
    EXPECT_EQ(c.Form.GetText(IDC_BAK_PARAM), "  5.00");

    c.Form.Text[IDC_CONTRAST] = "150";
    c.Form.Sel[IDC_SLIV_MODE] = 3;
    c.OnSlivModeChange();
    ASSERT_EQ(view.prompts.size(), 1u);
    EXPECT_EQ(c.SlivMode, 0);
    EXPECT_EQ(c.Form.GetSel(IDC_SLIV_MODE), 0);  // the list is put back
    EXPECT_EQ(c.Form.GetText(IDC_CONTRAST), "40");
}

TEST_F(TransfersTest, DeviceButtonsWithoutADeviceReportAndKeepTheFields) {
    c.OnPowerRead();
    c.OnAdcRead();
    c.OnTempRead();
    c.OnPowerWrite();
    c.OnEepromWrite();
    const std::vector<std::string> expected = {
        "ErrorReadPowerData", "ErrorReadAdcData", "ErrorReadTemperatureData", "ErrorWritePowerData",
        "Ошибка записи яркости и контрастности в EEPROM процессора"};
    EXPECT_EQ(view.messages, expected);
    EXPECT_EQ(c.Form.GetText(IDC_POWER1), "10");
    EXPECT_EQ(c.Form.GetText(IDC_ADC1), "2");

    // An invalid field: the write buttons give the prompt and nothing else.
    view.messages.clear();
    c.Form.Text[IDC_CONTRAST] = "150";
    c.OnPowerWrite();
    c.OnEepromWrite();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.prompts.size(), 2u);
    // The read buttons go on after the prompt; the closing transfer shows the record.
    c.OnPowerRead();
    EXPECT_EQ(view.messages, std::vector<std::string>{"ErrorReadPowerData"});
    EXPECT_EQ(c.Form.GetText(IDC_CONTRAST), "40");
}

TEST_F(TransfersTest, SaveSensWritesOnlyAfterAValidTransfer) {
    c.Form.Sel[IDC_TDEF_NUM] = 3;
    c.Form.Text[IDC_POWER0] = "101";
    EXPECT_EQ(c.OnSaveSens(), -1);
    EXPECT_TRUE(profile.values.empty());
    c.Form.Text[IDC_POWER0] = "0";
    profile.bFailWrites = true;
    EXPECT_EQ(c.OnSaveSens(), 0);  // a refused write is said, not shown as stored
    profile.bFailWrites = false;
    EXPECT_EQ(c.OnSaveSens(), 1);
    EXPECT_EQ(
        profile.values[std::make_pair(std::string("SensParams"), std::string("Virt_TDef_Num"))],
        "3");
    EXPECT_EQ(profile.values.size(), 8u);
}

TEST_F(TransfersTest, OkClosesOnlyAfterAValidTransfer) {
    c.Form.Text[IDC_BREZ_PERIOD] = "1001";
    EXPECT_FALSE(c.OnOK());
    c.Form.Text[IDC_BREZ_PERIOD] = "0";
    EXPECT_TRUE(c.OnOK());
    EXPECT_EQ(c.iBrezPeriod, 0);
}

// Every real field shows the value in force exactly: "%6.2f" where that reads back as the value,
// else the digits it needs; the validated transfer then takes the same value back.
TEST_F(TransfersTest, RealFieldsShowTheValueInForceExactly) {
    c.BakMode = 3;
    c.SlivMode = 4;
    double* const fields[] = {&c.dAdcPBakShift, &c.dAdcPBakMult,    &c.dBakTMax,  &c.dSlivTColMax,
                              &c.dSlivTDefMax,  &c.dBakNagrevParam, &c.dSlivParam};
    const int ids[] = {IDC_PBAK_SHIFT,   IDC_PBAK_MULT, IDC_BAK_TMAX,  IDC_SLIV_TCOLMAX,
                       IDC_SLIV_TDEFMAX, IDC_BAK_PARAM, IDC_SLIV_PARAM};
    const struct {
        double v;
        const char* text;
    } values[] = {
        {0.004, "0.004"}, {78.6, " 78.60"}, {-0.125, "-0.125"}, {1.0 / 3, "0.3333333333333333"}};
    for (const auto& k : values) {
        for (double* f : fields) *f = k.v;
        c.UpdateData(false);
        for (int id : ids) EXPECT_EQ(c.Form.GetText(id), k.text) << id;
        for (double* f : fields) *f = -1.0;
        ASSERT_TRUE(c.UpdateData(true));
        for (double* f : fields) EXPECT_EQ(*f, k.v);
    }
}

// A multiplier of 0.004 stored in the profile is the one the window uses and stores again.
TEST_F(TransfersTest, StoredFineMultiplierSurvivesTheWindow) {
    MemoryProfileStore p;
    ASSERT_TRUE(SaveSensParams(p, SensAssignment{0.5, 0.004}));
    RecordingView v;
    Controller x(p, nullptr, &v);
    ASSERT_EQ(x.dAdcPBakMult, 0.004);
    x.UpdateData(false);
    EXPECT_EQ(x.Form.GetText(IDC_PBAK_MULT), "0.004");
    EXPECT_EQ(x.Form.GetText(IDC_PBAK_SHIFT), "  0.50");
    x.OnSaveSens();
    EXPECT_EQ(x.dAdcPBakMult, 0.004);
    EXPECT_EQ(p.GetProfileString("SensParams", "dAdcPBakMult", ""), "0.004");
}

// Texts that are not decimals read by the rule: "inf" gives a threshold of 0 (the cut always
// on), never an infinite one that disables it; "0x70" gives 0, not 112.
TEST_F(TransfersTest, NonDecimalTextsReadAsTheDecimalRuleGives) {
    const struct {
        const char* text;
        double v;
    } cases[] = {{"inf", 0.0}, {"-infinity", 0.0}, {"nan", 0.0}, {"0x70", 0.0}, {" 7e1xyz", 70.0}};
    for (const auto& k : cases) {
        for (int id : {IDC_BAK_TMAX, IDC_SLIV_TCOLMAX, IDC_SLIV_TDEFMAX}) c.Form.Text[id] = k.text;
        ASSERT_TRUE(c.UpdateData(true)) << k.text;
        EXPECT_EQ(c.dBakTMax, k.v) << k.text;
        EXPECT_EQ(c.dSlivTColMax, k.v) << k.text;
        EXPECT_EQ(c.dSlivTDefMax, k.v) << k.text;
    }
    // The unchecked read keeps a value too large for a double out of the state.
    c.Form.Text[IDC_BAK_TMAX] = "1e999";
    c.ReadParamsFromDialog();
    EXPECT_EQ(c.dBakTMax, 70.0);
}

}  // namespace

// A control without a value reads as the exchange's default; two forms are equal when the same
// controls hold the same values; an id outside the controls holds nothing.
TEST(MainFormTest, DefaultsEqualityAndIdsOutside) {
    MainForm a, b;
    EXPECT_EQ(a.GetText(IDC_STATUS), "");
    EXPECT_EQ(a.GetSel(IDC_BAK_MODE), -1);
    EXPECT_EQ(a.GetCheck(IDC_MONITOR), 0);
    EXPECT_TRUE(a.IsEnabled(IDC_BAK_PARAM));
    EXPECT_EQ(a.Text.count(IDC_STATUS), 0u);
    a.Text[IDC_STATUS] = "";
    EXPECT_EQ(a.Text.count(IDC_STATUS), 1u);
    EXPECT_NE(a.Text, b.Text);  // present, if empty
    b.Text[IDC_STATUS] = "";
    EXPECT_EQ(a.Text, b.Text);
    a.Enabled[IDC_BAK_PARAM] = false;
    a.Sel[IDC_BAK_MODE] = 2;
    EXPECT_FALSE(a.IsEnabled(IDC_BAK_PARAM));
    EXPECT_EQ(a.GetSel(IDC_BAK_MODE), 2);
    for (int id : {-1, kControlIdCount, 100000}) {
        EXPECT_EQ(a.GetText(id), "") << id;
        EXPECT_EQ(a.Text.count(id), 0u) << id;
    }
}
