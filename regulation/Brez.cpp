#include "regulation/Brez.h"

#include <climits>

namespace {

// The error term in 64 bits, held within int: a wild iBrezSet (from absurd output limits) or
// period must not overflow. Saturation keeps the sign, and with it every decision.
int Saturate(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

int StartErr(int iBrezSet, int P) { return Saturate(2LL * iBrezSet - P); }

}  // namespace

int BrezEffectivePeriod(int iBrezPeriod) { return iBrezPeriod < 1 ? 1 : iBrezPeriod; }

void BrezInit(BrezState& s, int iBrezPeriod) {
    const int P = BrezEffectivePeriod(iBrezPeriod);
    s.iBrezCount = 0;
    s.iBrezErr = StartErr(s.iBrezSet, P);
}

void BrezRunStart(BrezState& s, int iBrezPeriod) {
    s.iBrezTimer = BrezEffectivePeriod(iBrezPeriod);
    BrezInit(s, iBrezPeriod);
}

bool BrezStep(BrezState& s, int iBrezPeriod, BrezLog& log) {
    const int P = BrezEffectivePeriod(iBrezPeriod);
    s.iBrezCount = s.iBrezCount + 1;  // below P after every step, so this cannot overflow
    if (s.iBrezCount >= P) {
        s.iBrezCount = 0;
        s.iBrezErr = StartErr(s.iBrezSet, P);
    }
    bool open;
    if (s.iBrezErr >= 0) {
        open = true;
        s.iBrezErr = Saturate(s.iBrezErr + 2LL * (static_cast<long long>(s.iBrezSet) - P));
    } else {
        open = false;
        s.iBrezErr = Saturate(s.iBrezErr + 2LL * s.iBrezSet);
    }
    log.Set = s.iBrezSet;
    log.Klap = open ? 1 : 0;
    return open;
}

bool BrezTimerUpdate(BrezState& s, int bBrezenhem, int iBrezPeriod, BrezLog& log) {
    log.Tim = s.iBrezTimer;
    if (!bBrezenhem) return false;
    if (s.iBrezTimer > 0) {
        s.iBrezTimer = s.iBrezTimer - 1;
        return false;
    }
    s.iBrezTimer = BrezEffectivePeriod(iBrezPeriod);
    return true;
}

int BrezValveDecision(BrezState& s, int bBrezenhem, int iBrezPeriod, bool periodStart, double d,
                      BrezLog& log) {
    if (!bBrezenhem) {
        log.Tim = 0;
        log.Sum = 0.0;
        return d >= 50.0 ? 100 : 0;
    }
    log.Tim = s.iBrezTimer;
    if (periodStart) {
        // Truncated toward zero; held within int so that a wild sum cannot overflow.
        double set = s.dBrezSum / 100.0;
        if (!(set > -1e9)) set = -1e9;
        if (set > 1e9) set = 1e9;
        s.iBrezSet = static_cast<int>(set);
        BrezInit(s, iBrezPeriod);
        s.dBrezSum = d;
    } else {
        s.dBrezSum = s.dBrezSum + d;
    }
    log.Sum = s.dBrezSum;
    return BrezStep(s, iBrezPeriod, log) ? 100 : 0;
}
