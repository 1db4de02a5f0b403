#pragma once
// The diagnostic trace: lines such as "Kr52hrd::ReadAdcData:Error RS Read\n". Never shown to
// the user; kr52ctl --trace prints them on stderr.
#include <string>

class TraceSink {
public:
    virtual ~TraceSink() = default;
    virtual void Trace(const std::string& line) = 0;
};
