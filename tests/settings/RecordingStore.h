#pragma once
#include <set>
#include <string>
#include <vector>

#include "settings/ProfileStore.h"

// A memory profile that records the order of writes and can refuse chosen keys.
class RecordingStore : public MemoryProfileStore {
public:
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value) override {
        writes.push_back(key);
        if (failKeys.count(key)) return false;
        return MemoryProfileStore::WriteProfileString(section, key, value);
    }
    std::string Get(const std::string& section, const std::string& key) {
        return values.at({section, key});
    }

    std::vector<std::string> writes;
    std::set<std::string> failKeys;
};
