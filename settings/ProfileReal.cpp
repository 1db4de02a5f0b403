#include <cmath>

#include "settings/CNumber.h"
#include "settings/ModeParams.h"

// Two decimals keep every default, threshold and setpoint as it always was; a finer value (a tuned
// K_Int of 0.005) gets the digits it needs to come back exactly.
std::string FormatProfileReal(double v) {
    std::string text = CFormat("%8.2f", v);
    if (std::isnan(v) || CAtof(text) == v) return text;
    for (int digits = 15; digits <= 17; ++digits) {
        text = CFormat("%.*g", digits, v);
        if (CAtof(text) == v) break;
    }
    return text;
}
