#pragma once
// Valve timing: turns the draw-off regulator's opening demand in percent into open (100) or shut
// (0) per tick, by a threshold or by Bresenham's line over a period of ticks.

struct BrezLog {
    int Set = 0;       // iBrezSet as of the latest Bresenham decision
    int Klap = 0;      // latest Bresenham decision, 1 open
    int Tim = 0;       // iBrezTimer
    double Sum = 0.0;  // dBrezSum after the latest update
};

struct BrezState {
    int iBrezSet = 0;
    int iBrezCount = 0;
    int iBrezErr = -10;  // 2 * iBrezSet - iBrezPeriod with the defaults
    int iBrezTimer = 0;
    double dBrezSum = 0.0;
};

// A period below 1 is timed as 1; the stored period keeps the user's value.
int BrezEffectivePeriod(int iBrezPeriod);

void BrezInit(BrezState& s, int iBrezPeriod);
// Monitoring start: the timer reloaded with the (effective) period, then BrezInit. The sum and
// iBrezSet are kept.
void BrezRunStart(BrezState& s, int iBrezPeriod);
// One decision; true for open.
bool BrezStep(BrezState& s, int iBrezPeriod, BrezLog& log);
// The first thing of every draw-off step; returns true when this tick is a period start.
bool BrezTimerUpdate(BrezState& s, int bBrezenhem, int iBrezPeriod, BrezLog& log);
// The open/shut decision for demand d: 100 or 0.
int BrezValveDecision(BrezState& s, int bBrezenhem, int iBrezPeriod, bool periodStart, double d,
                      BrezLog& log);
