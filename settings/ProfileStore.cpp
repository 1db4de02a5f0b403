#include "settings/ProfileStore.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

bool ParseProfileInt(const std::string& text, int& value) {
    std::size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    if (b == e) return false;
    std::string t = text.substr(b, e - b);
    std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size()) return false;
    for (std::size_t k = i; k < t.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(t[k]))) return false;
    errno = 0;
    long v = std::strtol(t.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool ProfileStore::BeginTransaction(std::string& error) {
    if (iDepth_ == 0 && !LockAndLoad(error)) return false;
    ++iDepth_;
    return true;
}

bool ProfileStore::CommitTransaction(std::string& error) {
    if (iDepth_ == 0) return false;
    if (iDepth_ > 1) {
        --iDepth_;
        return true;
    }
    const bool ok = Store(error);
    iDepth_ = 0;
    Unlock();
    return ok;
}

void ProfileStore::EndTransaction() {
    if (iDepth_ == 0) return;
    if (--iDepth_ == 0) Unlock();
}

std::string ProfileStore::TakeNotice() {
    std::string n;
    n.swap(notice_);
    return n;
}

int ProfileStore::GetProfileInt(const std::string& section, const std::string& key, int def) {
    if (!HasKey(section, key)) return def;
    int v = 0;
    return ParseProfileInt(GetProfileString(section, key, std::string()), v) ? v : def;
}

bool ProfileStore::WriteProfileInt(const std::string& section, const std::string& key, int value) {
    return WriteProfileString(section, key, std::to_string(value));
}

std::string MemoryProfileStore::GetProfileString(const std::string& section, const std::string& key,
                                                 const std::string& def) {
    auto it = values.find({section, key});
    return it == values.end() ? def : it->second;
}

bool MemoryProfileStore::WriteProfileString(const std::string& section, const std::string& key,
                                            const std::string& value) {
    if (bFailWrites) return false;
    values[{section, key}] = value;
    return true;
}

bool MemoryProfileStore::HasKey(const std::string& section, const std::string& key) {
    return values.count({section, key}) != 0;
}

bool MemoryProfileStore::RemoveKey(const std::string& section, const std::string& key) {
    if (bFailWrites) return false;
    values.erase({section, key});
    return true;
}
