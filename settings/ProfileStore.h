#pragma once
// The per-user profile: integers and strings by section and key. Every section of the program
// lives under the profile key "KR7052".
#include <map>
#include <string>
#include <utility>

class ProfileStore {
public:
    virtual ~ProfileStore() = default;

    // The stored integer, or `def` when the key is absent or its text is not an integer.
    int GetProfileInt(const std::string& section, const std::string& key, int def);
    // The stored text, or `def` when the key is absent.
    virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                         const std::string& def) = 0;
    // True only when the value reached the store.
    bool WriteProfileInt(const std::string& section, const std::string& key, int value);
    virtual bool WriteProfileString(const std::string& section, const std::string& key,
                                    const std::string& value) = 0;
    virtual bool HasKey(const std::string& section, const std::string& key) = 0;
    // Removes the key; true when it is absent afterwards (also when it never was there).
    virtual bool RemoveKey(const std::string& section, const std::string& key) = 0;
};

// A profile held in memory, for tests and for runs that must not touch the user's profile.
class MemoryProfileStore : public ProfileStore {
public:
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& def) override;
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value) override;
    bool HasKey(const std::string& section, const std::string& key) override;
    bool RemoveKey(const std::string& section, const std::string& key) override;

    // Test hook: make every following write or removal fail.
    bool bFailWrites = false;
    std::map<std::pair<std::string, std::string>, std::string> values;
};

// Parses a whole stored text as a decimal integer (blanks around it allowed); false otherwise.
bool ParseProfileInt(const std::string& text, int& value);
