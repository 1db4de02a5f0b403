#pragma once
// Diagnostic trace lines on stderr, unbuffered (kr52ctl --trace).
#include "device/Trace.h"

class StderrTraceSink : public TraceSink {
public:
    void Trace(const std::string& line) override;
};
