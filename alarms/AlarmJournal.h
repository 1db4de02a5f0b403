#pragma once
// The journal file: every alarm event appended as one UTF-8 line, the local time in ISO 8601
// first: "2026-12-23T14:06:08+01:00 ALARM TDef Тдеф 78.75 >= 78.60". The window and kr52ctl
// share the file. A failed write is told once per failure episode and never holds up anyone.
#include <functional>
#include <string>

#include "alarms/AlarmEvent.h"

class AlarmJournal : public AlarmListener {
public:
    // `onFailure` gets the message of the first failed write of an episode.
    AlarmJournal(std::string path, std::function<void(const std::string&)> onFailure);

    void OnAlarmEvent(const AlarmEvent& event) override { Append(event); }
    void OnAlarmAcknowledged(const AlarmEvent& event) override { Append(event); }

    const std::string& Path() const { return path_; }
    // The line for one event, without its end.
    static std::string Line(const AlarmEvent& event);

private:
    void Append(const AlarmEvent& event);

    std::string path_;
    std::function<void(const std::string&)> onFailure_;
    bool bFailing_ = false;
};

// $XDG_DATA_HOME/KR7052/KR52/alarms.txt, or ~/.local/share/KR7052/KR52/alarms.txt when
// XDG_DATA_HOME is unset, empty or not absolute; empty when there is no home either.
std::string DefaultAlarmJournalPath();
