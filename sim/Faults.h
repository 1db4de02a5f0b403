#pragma once
// The named faults of the simulated box (and of the tests' box), and when they strike:
// `KIND[@p=P|@N-M][,...]`.
//   KIND   noreply | late | badheader | badsum | short | garbage | unplug[:SECONDS]
//          | noswitch[:CHANNEL]
//   @p=P   on each request with probability P (0..1), drawn from the seeded generator
//   @N-M   on requests N to M, counted from 1 (@N alone: request N only)
//   none   on every request
// When several rules hit one request, the first listed wins. A noswitch rule hits only a
// single-channel power write (to CHANNEL, or to any channel without one).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

enum class FaultKind {
    None,
    NoReply,    // the request is lost: not carried out, no reply
    Late,       // the reply comes after the longest time-out
    BadHeader,  // the header's length one more, with a checksum that fits it
    BadSum,     // the checksum one less
    Short,      // the reply without its last byte
    Garbage,    // one to three stray bytes before the reply
    Unplug,     // nothing heard or sent for a while
    NoSwitch,   // a channel write is answered but not carried out: the channel keeps its power
};

struct FaultRule {
    FaultKind kind = FaultKind::None;
    double dProbability = -1.0;  // < 0: not by probability
    int iFrom = 0, iTo = 0;      // 0: not by schedule
    double dUnplugS = 5.0;       // for Unplug
    int iChannel = -1;           // for NoSwitch: the channel, < 0 any
};

class FaultPlan {
public:
    // Replaces the rules by those of `text` (empty: no faults). On bad text keeps none and
    // says which part is wrong in `error`.
    bool Parse(const std::string& text, std::string& error);
    // The fault for request number `request` (from 1), or None. `writeChannel`: the channel of a
    // single-channel power write, < 0 for any other request.
    FaultRule Pick(int request, std::mt19937& rng, int writeChannel = -1) const;
    bool Empty() const { return rules_.empty(); }
    const std::vector<FaultRule>& Rules() const { return rules_; }

private:
    std::vector<FaultRule> rules_;
};

const char* FaultName(FaultKind kind);

// The channel a request frame writes alone (WritePowerChanData), or -1.
int SingleChannelWrite(const std::vector<std::uint8_t>& request);
// Spoils `reply` as `kind` does; kinds that leave a reply's bytes alone leave it as it is.
// Garbage draws its bytes from `rng`.
void SpoilReply(FaultKind kind, std::vector<std::uint8_t>& reply, std::mt19937& rng);
