#include "sim/Disturbances.h"

#include <cmath>
#include <cstdlib>

#include "sim/SimDevice.h"

const std::vector<SimOptionInfo>& SimDisturbanceOptions() {
    static const std::vector<SimOptionInfo> options = {
        {"sim-press-noise", "X", "Pressure sensor noise, times the model's 25 counts (default 1)."},
        {"sim-thermo-noise", "X",
         "Thermometer noise, times the model's (0.04 degC vapour, 0.1 degC tank; default 1)."},
        {"sim-mains-step", "PCT[@MIN[+MIN]]",
         "Mains step: heater power changed by PCT % from minute MIN (default 0) for +MIN minutes "
         "(default for good)."},
        {"sim-mains-wander", "PCT[@MIN]",
         "Mains wander: heater power +-PCT % as a slow sine of period MIN minutes (default 60)."},
        {"sim-atm-drift", "HPA[@MIN]",
         "Air pressure drift of HPA hPa over MIN minutes (default 180), then held; each boiling "
         "point follows by 0.026 degC/hPa."},
        {"sim-cooling-step", "PCT[@MIN]",
         "Cooling water step at minute MIN: PCT < 0 condenses that much less of the top vapour "
         "(less reflux)."},
        {"sim-vapour-lag", "X", "Vapour path lag, times the model's 70 s (default 1)."},
        {"sim-vapour-dead", "SECONDS", "Vapour path dead time (default 8)."},
        {"sim-holdup", "X", "Plate hold-up, times the model's 27 ml a plate (default 1)."},
        {"sim-flood-kw", "KW",
         "Vapour power at which the column floods (default 2.6; a 50 mm packed column: about "
         "2.0)."},
    };
    return options;
}

namespace {

// "V[@A[+B]]": numbers; A and B absent leave their defaults.
bool ParseEvent(const std::string& text, double& v, double* at, double* len) {
    const char* p = text.c_str();
    char* end = nullptr;
    v = std::strtod(p, &end);
    if (end == p || !std::isfinite(v)) return false;
    if (*end == '@' && at) {
        p = end + 1;
        *at = std::strtod(p, &end);
        if (end == p || !(*at >= 0) || !std::isfinite(*at)) return false;
        if (*end == '+' && len) {
            p = end + 1;
            *len = std::strtod(p, &end);
            if (end == p || !(*len >= 0) || !std::isfinite(*len)) return false;
        }
    }
    return *end == '\0';
}

}  // namespace

bool ApplySimDisturbance(SimConfig& c, const std::string& name, const std::string& value,
                         std::string& error) {
    ColumnParams& m = c.column;
    double v = 0, at = -1, len = -1;
    auto fail = [&](const char* expected) {
        error = "--" + name + ": expected " + expected + ", got \"" + value + "\"";
        return false;
    };
    if (name == "sim-press-noise" || name == "sim-thermo-noise" || name == "sim-vapour-lag" ||
        name == "sim-holdup" || name == "sim-vapour-dead" || name == "sim-flood-kw") {
        if (!ParseEvent(value, v, nullptr, nullptr) || v < 0) return fail("a number >= 0");
        if (name == "sim-press-noise") c.dPressNoiseCounts *= v;
        if (name == "sim-thermo-noise") {
            c.dThermoNoiseC *= v;
            c.dTankNoiseC *= v;
            c.dTankWanderC *= v;
        }
        if (name == "sim-vapour-lag") m.dVapourLagS *= v;
        if (name == "sim-vapour-dead") m.dVapourDeadS = v;
        if (name == "sim-holdup") m.dPlateHoldupML *= v;
        if (name == "sim-flood-kw") {
            if (!(v > 0)) return fail("a number > 0");
            m.dFloodKW = v;
        }
        return true;
    }
    if (name == "sim-mains-step") {
        if (!ParseEvent(value, v, &at, &len) || v < -100) return fail("PCT[@MIN[+MIN]]");
        m.dMainsStepPct = v;
        if (at >= 0) m.dMainsStepAtS = at * 60;
        if (len >= 0) m.dMainsStepForS = len * 60;
        return true;
    }
    if (name == "sim-mains-wander") {
        if (!ParseEvent(value, v, &at, nullptr) || v < 0 || v > 100) return fail("PCT[@MIN]");
        m.dMainsWanderPct = v;
        if (at > 0) m.dMainsWanderS = at * 60;
        return true;
    }
    if (name == "sim-atm-drift") {
        if (!ParseEvent(value, v, &at, nullptr)) return fail("HPA[@MIN]");
        m.dAtmDriftHPa = v;
        if (at >= 0) m.dAtmDriftS = at * 60;
        return true;
    }
    if (name == "sim-cooling-step") {
        if (!ParseEvent(value, v, &at, nullptr) || v < -100 || v > 0)
            return fail("PCT[@MIN], PCT -100..0");
        m.dCoolingStepPct = v;
        if (at >= 0) m.dCoolingStepAtS = at * 60;
        return true;
    }
    error = "unknown option --" + name;
    return false;
}
