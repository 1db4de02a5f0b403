/*
 * Joins or searches the kept trace lines; no separator is added, and a search never spans two
 * lines.
 */
#include "tests/support/CollectingTraceSink.h"

std::string CollectingTraceSink::All() const {
    std::string s;
    for (const auto& l : lines) s += l;
    return s;
}

bool CollectingTraceSink::Contains(const std::string& text) const {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}
