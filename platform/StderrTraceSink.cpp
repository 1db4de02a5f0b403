#include "platform/StderrTraceSink.h"

#include <cstdio>

void StderrTraceSink::Trace(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
