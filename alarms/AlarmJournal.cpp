#include "alarms/AlarmJournal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

AlarmJournal::AlarmJournal(std::string path, std::function<void(const std::string&)> onFailure)
    : path_(std::move(path)), onFailure_(std::move(onFailure)) {}

std::string AlarmJournal::Line(const AlarmEvent& e) {
    std::string line = IsoLocalTime(e.Time) + ' ' + AlarmEventLine(e);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';  // one line per event, whatever a reason holds
    return line;
}

void AlarmJournal::Append(const AlarmEvent& e) {
    const std::string line = Line(e) + '\n';
    std::string error;
    if (path_.empty()) {
        error = "no file name (neither XDG_DATA_HOME nor HOME is set)";
    } else {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::path(path_).parent_path();
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
        // Opened for each event: events are rare, and a file removed or a disk remounted
        // meanwhile is simply opened again.
        std::FILE* f = std::fopen(path_.c_str(), "ab");
        if (!f) {
            error = std::strerror(errno);
        } else {
            const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
            const int savedErrno = errno;
            const bool closed = std::fclose(f) == 0;
            if (!written || !closed) error = std::strerror(written ? errno : savedErrno);
        }
    }
    if (error.empty()) {
        bFailing_ = false;
        return;
    }
    if (bFailing_) return;
    bFailing_ = true;
    if (onFailure_) onFailure_("Ошибка записи журнала аварий " + path_ + ": " + error);
}

std::string DefaultAlarmJournalPath() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return (base / "KR7052" / "KR52" / "alarms.txt").string();
}
