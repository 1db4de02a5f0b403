#pragma once
// A TraceSink that keeps every line, for tests.
#include <string>
#include <vector>

#include "device/Trace.h"

class CollectingTraceSink : public TraceSink {
public:
    void Trace(const std::string& line) override { lines.push_back(line); }
    // All lines joined, in order.
    std::string All() const;
    // True when some line contains `text`.
    bool Contains(const std::string& text) const;
    void Clear() { lines.clear(); }

    std::vector<std::string> lines;
};
