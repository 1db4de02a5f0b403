#pragma once
// The disturbances a real column has, as options of the simulated box (`--sim-…` of kr52-sim,
// kr52ctl --simulate and kr52 --simulate): sensor noise, the mains, the weather, the cooling
// water, a slower vapour path, more hold-up, an earlier flooding limit. Their figures and sources
// are in DYNAMICS.md. Each default leaves the model as it is without the option.
#include <string>
#include <vector>

struct SimConfig;

struct SimOptionInfo {
    const char* name;   // without the leading "--"
    const char* value;  // the value's name in the help
    const char* help;
};

// The options, in help order.
const std::vector<SimOptionInfo>& SimDisturbanceOptions();
// Applies one option's text to `config`; false with a message naming the option.
bool ApplySimDisturbance(SimConfig& config, const std::string& name, const std::string& value,
                         std::string& error);
