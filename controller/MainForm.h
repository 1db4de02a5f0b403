#pragma once
// The main window's controls as plain data: each edit's text, each list's selection, each check
// box, the enabled flags and the lamps. The window binds its widgets to this record; the
// headless monitor and the tests use it as it is.
#include <array>
#include <bitset>
#include <cstddef>
#include <ostream>
#include <string>

enum MainControl : int {
    IDOK_ = 1,
    IDCANCEL_ = 2,
    IDC_SETCOM = 1000,
    IDC_TESTSHORTCUT = 1001,
    IDC_WRITEBLOCK = 1002,  // "Запись в блок": no handler
    IDC_READBLOCK = 1003,   // "Чтение из блока": no handler
    IDC_ADC_READ = 1004,
    IDC_TEMP_READ = 1005,
    IDC_POWER_READ = 1006,
    IDC_POWER0 = 1007,
    IDC_POWER1 = 1008,
    IDC_POWER2 = 1009,
    IDC_POWER3 = 1010,
    IDC_ADC0 = 1011,
    IDC_ADC1 = 1012,
    IDC_ADC2 = 1013,
    IDC_ADC3 = 1014,
    IDC_TEMP0 = 1015,
    IDC_TEMP1 = 1016,
    IDC_TEMP2 = 1017,
    IDC_TEMP3 = 1018,
    IDC_TDEF_NUM = 1019,
    IDC_TBAK_NUM = 1020,
    IDC_TCOL_NUM = 1021,
    IDC_PBAK_ADCNUM = 1022,
    IDC_SLIV_MODE = 1023,
    IDC_SLIV_PARAM = 1024,
    IDC_SLIV_CAPTION = 1025,
    IDC_BAK_MODE = 1026,
    IDC_BAK_PARAM = 1027,
    IDC_BAK_CAPTION = 1028,
    IDC_POWER_WRITE = 1029,
    IDC_CONTRAST = 1030,
    IDC_BACKLIGHT = 1031,
    IDC_PBAK_POWNUM = 1032,
    IDC_SLIV_POWNUM = 1033,
    IDC_SLIV_ENABLE = 1034,
    IDC_BAK_ENABLE = 1035,
    IDC_PBAK_SHIFT = 1036,
    IDC_MONITOR = 1037,
    IDC_PBAK_MULT = 1038,
    IDC_BAK_TMAX = 1039,
    IDC_SLIV_TCOLMAX = 1040,
    IDC_SLIV_TDEFMAX = 1041,
    IDC_RESTART = 1042,
    IDC_STATUS = 1043,
    IDC_CUR_TDEF = 1044,
    IDC_CUR_TCOL = 1045,
    IDC_CUR_SLIVPOW = 1046,
    IDC_CUR_TDIFF = 1047,
    IDC_INFO = 1048,
    IDC_BREZ_PERIOD = 1049,
    IDC_MODESMAN = 1050,
    IDC_SAVE_SENS = 1051,
    IDC_CUR_TBAK = 1052,
    IDC_CUR_BAKPOW = 1053,
    IDC_CUR_PBAK = 1054,
    IDC_PID_CLAP = 1055,
    IDC_PID_BAK = 1056,
    IDC_EEPROM_WRITE = 1057,
    IDC_BREZENHEM = 1060,
    IDC_FILE_WRITE = 1061,
    IDC_PARAM_OUT = 1062,
    IDC_OUT_TYPE = 1063,
    IDC_LAMP_TBAK = 1068,
    IDC_LAMP_TDEF = 1069,
    IDC_LAMP_TCOL = 1070,
};

constexpr int kControlIdCount = IDC_LAMP_TCOL + 1;

// One value per control id, in one block: the tick reads and writes some forty of them, and a
// tree of nodes all over the heap costs it more than the work. Ids are MainControl's.
template <class T>
class ControlTable {
public:
    T& operator[](int id) {
        present_.set(Slot(id));
        return values_[Slot(id)];
    }
    // The value of a control that has one, else nullptr.
    const T* Find(int id) const {
        return Has(id) ? &values_[static_cast<std::size_t>(id)] : nullptr;
    }
    std::size_t count(int id) const { return Has(id) ? 1 : 0; }
    bool operator==(const ControlTable&) const = default;

    friend std::ostream& operator<<(std::ostream& os, const ControlTable& t) {
        os << '{';
        for (std::size_t i = 0; i < t.values_.size(); ++i)
            if (t.present_.test(i)) os << ' ' << i << ": " << t.values_[i];
        return os << " }";
    }

private:
    bool Has(int id) const {
        return id >= 0 && id < kControlIdCount && present_.test(static_cast<std::size_t>(id));
    }
    // An id outside the enumeration is a programming error; it lands on slot 0 (no control).
    static std::size_t Slot(int id) {
        return id >= 0 && id < kControlIdCount ? static_cast<std::size_t>(id) : 0;
    }
    std::array<T, kControlIdCount> values_{};
    std::bitset<kControlIdCount> present_;
};

struct MainForm {
    ControlTable<std::string> Text;  // edits and statics (captions 1025, 1028, status, info)
    ControlTable<int> Sel;           // drop-down lists: selected index, -1 for none
    ControlTable<int> Check;         // check boxes: 0 or 1
    ControlTable<bool> Enabled;      // a control not listed is enabled
    int Lamp[3] = {-1, -1, -1};      // tank, dephlegmator, column: -1 yellow, 0 green, 1 red

    bool IsEnabled(int id) const {
        const bool* e = Enabled.Find(id);
        return !e || *e;
    }
    std::string GetText(int id) const {
        const std::string* t = Text.Find(id);
        return t ? *t : std::string();
    }
    int GetSel(int id) const {
        const int* s = Sel.Find(id);
        return s ? *s : -1;
    }
    int GetCheck(int id) const {
        const int* c = Check.Find(id);
        return c ? *c : 0;
    }
};
