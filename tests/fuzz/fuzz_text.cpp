// Fuzzes the parsers of stored and typed text: profile integers, the atoi/atof rules, the fault
// grammar of the simulator's options, and the data log's code-page conversion.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controller/Cp1251.h"
#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"
#include "sim/Faults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int v = 0;
    ParseProfileInt(text, v);
    CAtoi(text);
    const double d = CAtof(text);
    // A stored real must read back as the value it was written from.
    const std::string stored = FormatProfileReal(d);
    if (d == d && CAtof(stored) != d) std::abort();
    FaultPlan plan;
    std::string error;
    plan.Parse(text, error);
    const std::string cp = Utf8ToCp1251(text);
    if (cp.size() > text.size()) std::abort();  // never more bytes than characters in
    return 0;
}
