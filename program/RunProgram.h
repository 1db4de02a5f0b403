#pragma once
// A run program: the stages of a distillation run from heat-up to shut-down, each with its
// regulation, its end condition and a compulsory maximum time. Plain data; ProgramRunner runs it.
#include <string>
#include <vector>

enum class StageKind { HeatUp, Stabilise, Heads, Body, Tails, End };
constexpr int kStageKindCount = 6;

// "heat-up", "stabilisation", "heads", "body", "tails", "end" (the words of the PROGRAM lines).
const char* StageKindName(StageKind k);
// The kind named `name` (as StageKindName); false when none is.
bool StageKindFromName(const std::string& name, StageKind& k);

struct ProgramStage {
    StageKind Kind = StageKind::HeatUp;
    // The heater: mode 1 power in %, 2 pressure (its setpoint), 3 tank temperature (its setpoint).
    int iHeaterMode = 1;
    double dHeater = 100.0;
    // The valve's opening in % (Bresenham's share of its period); 0 keeps it closed.
    double dValve = 0.0;
    // Heat-up: ends when the column thermometer has risen this far over its value at the start.
    double dRiseK = 2.0;
    // Stabilisation, and the body after a stop: the column holds within this band for this long.
    double dBandK = 0.1;
    double dHoldMin = 20.0;
    // Heads, body, tails: a drawn volume of the fraction that ends the stage (0: none).
    double dVolumeMl = 0.0;
    // Heads: a share of the charge's alcohol that ends the stage (0: none).
    double dAlcoholPct = 0.0;
    // Body: the valve closes when the column is above the reference by more than this...
    double dDeltaK = 0.15;
    // ...its opening is multiplied by this after each stop...
    double dOpenFactor = 1.0;
    // ...and a new reference above the first by more than this ends the body.
    double dRefRiseK = 1.0;
    // Body, tails: the tank temperature that ends the stage (0: none).
    double dTankEndC = 0.0;
    // Body, tails: the tank's temperature (smoothed as the column's) this far above the run's
    // latest reference ends the stage (0: none). Every boiling point moves with the air
    // pressure, the reference with them, so this finds the same tank strength on any day.
    double dTankRiseK = 0.0;
    // Compulsory: reaching it ends the program.
    double dMaxMin = 60.0;
};

struct RunProgram {
    std::string Name;
    // The valve calibration: mL drawn per minute with the valve open, at the run's usual reflux.
    double dValveMlMin = 0.0;
    // The charge's alcohol in mL (its volume times its strength), for a heads share.
    double dChargeAlcoholMl = 0.0;
    // A hold longer than this ends the program.
    double dHoldMaxMin = 15.0;
    // The column floods: the heater's power is lowered by this many per cent of its channel.
    double dFloodStepPct = 5.0;
    // The column temperature the stages judge: smoothed with this time constant (the
    // thermometer's noise and its 1/16 K steps), 0 as read.
    double dSmoothS = 60.0;
    // Bresenham's period in ticks while the program runs: an opening of p % opens the valve for
    // p/100 of it (its resolution is one tick of the period).
    int iBrezPeriod = 50;
    std::vector<ProgramStage> Stages;  // ends with the end stage
};

// "" when `p` can run, else what is wrong ("stage 3 (body): the maximum time must be above 0").
std::string CheckProgram(const RunProgram& p);

// The program a fresh profile offers: for a 30 L charge at 40 % on the simulated column.
RunProgram DefaultProgram();
