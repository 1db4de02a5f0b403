#include "sim/Faults.h"

#include <cstdlib>

namespace {

bool ParseInt(const std::string& s, int& v) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    v = std::atoi(s.c_str());
    return true;
}

bool ParseReal(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

}  // namespace

const char* FaultName(FaultKind kind) {
    switch (kind) {
        case FaultKind::NoReply:
            return "noreply";
        case FaultKind::Late:
            return "late";
        case FaultKind::BadHeader:
            return "badheader";
        case FaultKind::BadSum:
            return "badsum";
        case FaultKind::Short:
            return "short";
        case FaultKind::Garbage:
            return "garbage";
        case FaultKind::Unplug:
            return "unplug";
        case FaultKind::NoSwitch:
            return "noswitch";
        default:
            return "none";
    }
}

bool FaultPlan::Parse(const std::string& text, std::string& error) {
    rules_.clear();
    std::vector<FaultRule> rules;
    std::size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(pos, comma - pos);
        pos = comma + 1;
        FaultRule rule;
        const std::size_t at = item.find('@');
        std::string kind = item.substr(0, at);
        const std::size_t colon = kind.find(':');
        std::string arg;
        if (colon != std::string::npos) {
            arg = kind.substr(colon + 1);
            kind = kind.substr(0, colon);
        }
        static const FaultKind kinds[] = {
            FaultKind::NoReply, FaultKind::Late,    FaultKind::BadHeader, FaultKind::BadSum,
            FaultKind::Short,   FaultKind::Garbage, FaultKind::Unplug,    FaultKind::NoSwitch};
        for (FaultKind k : kinds)
            if (kind == FaultName(k)) rule.kind = k;
        if (rule.kind == FaultKind::None) {
            error = "unknown fault \"" + kind + "\"";
            return false;
        }
        if (colon != std::string::npos) {
            const bool ok = rule.kind == FaultKind::Unplug
                                ? ParseReal(arg, rule.dUnplugS) && rule.dUnplugS > 0
                                : rule.kind == FaultKind::NoSwitch &&
                                      ParseInt(arg, rule.iChannel) && rule.iChannel <= 5;
            if (!ok) {
                error = "bad fault argument \"" + item + "\"";
                return false;
            }
        }
        if (at != std::string::npos) {
            const std::string when = item.substr(at + 1);
            if (when.rfind("p=", 0) == 0) {
                if (!ParseReal(when.substr(2), rule.dProbability) || rule.dProbability < 0 ||
                    rule.dProbability > 1) {
                    error = "bad probability in \"" + item + "\"";
                    return false;
                }
            } else {
                const std::size_t dash = when.find('-');
                const bool ok = dash == std::string::npos
                                    ? ParseInt(when, rule.iFrom)
                                    : ParseInt(when.substr(0, dash), rule.iFrom) &&
                                          ParseInt(when.substr(dash + 1), rule.iTo);
                if (dash == std::string::npos) rule.iTo = rule.iFrom;
                if (!ok || rule.iFrom < 1 || rule.iTo < rule.iFrom) {
                    error = "bad request range in \"" + item + "\"";
                    return false;
                }
            }
        }
        rules.push_back(rule);
        if (comma == text.size()) break;
    }
    rules_ = rules;
    return true;
}

FaultRule FaultPlan::Pick(int request, std::mt19937& rng, int writeChannel) const {
    for (const FaultRule& r : rules_) {
        if (r.kind == FaultKind::NoSwitch &&
            (writeChannel < 0 || (r.iChannel >= 0 && r.iChannel != writeChannel)))
            continue;
        bool hit;
        if (r.dProbability >= 0) {
            // One draw per probabilistic rule and request keeps the sequence seed-determined.
            hit = std::uniform_real_distribution<double>(0.0, 1.0)(rng) < r.dProbability;
        } else if (r.iFrom > 0) {
            hit = request >= r.iFrom && request <= r.iTo;
        } else {
            hit = true;
        }
        if (hit) return r;
    }
    return FaultRule();
}

int SingleChannelWrite(const std::vector<std::uint8_t>& request) {
    return request.size() == 4 && request[0] == 0x92 ? request[1] : -1;
}

void SpoilReply(FaultKind kind, std::vector<std::uint8_t>& reply, std::mt19937& rng) {
    if (reply.empty()) return;
    auto checksum = [&reply] {
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < reply.size(); ++i) sum += reply[i];
        return static_cast<std::uint8_t>(0xFF - (sum & 0xFF));
    };
    switch (kind) {
        case FaultKind::BadHeader:
            reply[0] = static_cast<std::uint8_t>(reply[0] + 1);
            reply.back() = checksum();
            break;
        case FaultKind::BadSum:
            reply.back() = static_cast<std::uint8_t>(reply.back() - 1);
            break;
        case FaultKind::Short:
            reply.pop_back();
            break;
        case FaultKind::Garbage: {
            const int n = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i) {
                std::uint8_t b = static_cast<std::uint8_t>(rng());
                if (b == reply[0]) b = static_cast<std::uint8_t>(~b);
                reply.insert(reply.begin(), b);
            }
            break;
        }
        default:
            break;
    }
}
