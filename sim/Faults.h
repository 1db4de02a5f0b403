#pragma once
// Faults on demand: `KIND[@p=P|@N-M][,...]`.
//   KIND   noreply | late | badheader | badsum | short | garbage | unplug[:SECONDS]
//   @p=P   on each request with probability P (0..1), drawn from the seeded generator
//   @N-M   on requests N to M, counted from 1 (@N alone: request N only)
//   none   on every request
// When several rules hit one request, the first listed wins.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

enum class FaultKind { None, NoReply, Late, BadHeader, BadSum, Short, Garbage, Unplug };

struct FaultRule {
    FaultKind kind = FaultKind::None;
    double dProbability = -1.0;  // < 0: not by probability
    int iFrom = 0, iTo = 0;      // 0: not by schedule
    double dUnplugS = 5.0;       // for Unplug
};

class FaultPlan {
public:
    // Replaces the rules by those of `text` (empty: no faults). On bad text keeps none and
    // says which part is wrong in `error`.
    bool Parse(const std::string& text, std::string& error);
    // The fault for request number `request` (from 1), or None.
    FaultRule Pick(int request, std::mt19937& rng) const;
    bool Empty() const { return rules_.empty(); }
    const std::vector<FaultRule>& Rules() const { return rules_; }

private:
    std::vector<FaultRule> rules_;
};

const char* FaultName(FaultKind kind);
