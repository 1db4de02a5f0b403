// Fuzzes the parsers of stored and typed text: profile integers, the atoi/atof rules, the fault
// grammar of the simulator's options, the data log's code-page conversion, and the KEY=VALUE
// arguments of the preset and sensor commands.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controller/Cp1251.h"
#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"
#include "settings/ProfileStore.h"
#include "sim/Faults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int v = 0;
    ParseProfileInt(text, v);
    CAtoi(text);
    const double d = CAtof(text);
    // A stored real must read back as the value it was written from (an overflow gives an
    // infinity, which the decimal rule does not read back).
    const std::string stored = FormatProfileReal(d);
    if (std::isfinite(d) && CAtof(stored) != d) std::abort();
    // A whole finite decimal is what the prefix rule reads too, and the window's text of it
    // reads back exactly.
    double whole = 0.0;
    if (CParseDecimal(text, whole)) {
        if (!std::isfinite(whole) || whole != d) std::abort();
        if (CAtof(FormatExactReal(whole, 6)) != whole) std::abort();
    }
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos) {
        ModeParams p;
        SensAssignment s;
        std::string why;
        SetPresetValue(p, text.substr(0, eq), text.substr(eq + 1), why);
        SetSensValue(s, text.substr(0, eq), text.substr(eq + 1), why);
    }
    FaultPlan plan;
    std::string error;
    plan.Parse(text, error);
    const std::string cp = Utf8ToCp1251(text);
    if (cp.size() > text.size()) std::abort();  // never more bytes than characters in
    return 0;
}
