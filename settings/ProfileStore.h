#pragma once
// The per-user profile: integers and strings by section and key. Every section of the program
// lives under the profile key "KR7052".
#include <map>
#include <string>
#include <utility>

class ProfileStore {
public:
    virtual ~ProfileStore() = default;

    // A transaction is a whole, exclusive view of the profile: the store takes the profile's lock
    // (waiting a few seconds at most for another program) and reads the file as it is then;
    // reads see that view, writes change it, and the outermost commit writes it as one whole new
    // file. Nested transactions join the outermost one. Outside a transaction every read and
    // every write is a transaction of its own. Use ProfileTransaction rather than these.
    // False with `error` when the lock could not be taken or the file not read.
    bool BeginTransaction(std::string& error);
    // Outermost: writes the view when it changed and ends; false with `error` when it did not
    // reach the file. Inner: true, the outermost decides.
    bool CommitTransaction(std::string& error);
    // Ends without writing (outermost: the changes are dropped and the lock released).
    void EndTransaction();
    bool InTransaction() const { return iDepth_ > 0; }
    // What the last commit found worth saying although it succeeded ("" none), then cleared.
    std::string TakeNotice();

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

protected:
    // A store kept in a file takes its lock and reads it here, writes it whole in Store (only
    // called when a write changed the view) and lets the lock go in Unlock.
    virtual bool LockAndLoad(std::string&) { return true; }
    virtual bool Store(std::string&) { return true; }
    virtual void Unlock() {}
    std::string notice_;

private:
    int iDepth_ = 0;
};

// A transaction for the scope of the object; ended without writing unless committed.
class ProfileTransaction {
public:
    explicit ProfileTransaction(ProfileStore& profile) : profile_(profile) {
        bOk_ = profile_.BeginTransaction(error_);
    }
    ~ProfileTransaction() {
        if (bOk_ && !bEnded_) profile_.EndTransaction();
    }
    ProfileTransaction(const ProfileTransaction&) = delete;
    ProfileTransaction& operator=(const ProfileTransaction&) = delete;

    bool Ok() const { return bOk_; }
    const std::string& Error() const { return error_; }
    // Writes what changed (see CommitTransaction); false with Error() when it did not.
    bool Commit() {
        if (!bOk_ || bEnded_) return false;
        bEnded_ = true;
        return profile_.CommitTransaction(error_);
    }

private:
    ProfileStore& profile_;
    bool bOk_ = false, bEnded_ = false;
    std::string error_;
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
