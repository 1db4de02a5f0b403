#pragma once
// The journal file: every alarm event appended as one UTF-8 line, the local time in ISO 8601
// first: "2026-12-23T14:06:08+01:00 ALARM TDef Тдеф 78.75 >= 78.60". The window and kr52ctl
// share the file. The events are written by a thread of its own through a bounded queue, so that
// no tick waits for the journal's disk (a hung network home, a slow stick); a failed write, and an
// event that finds the queue full, is told once per failure episode and never holds up anyone.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "alarms/AlarmEvent.h"

// What the writer calls, replaceable for tests; an empty Append uses the file system.
struct AlarmJournalHooks {
    // Appends one line (with its end) to the file at `path`; "" when written, else the reason.
    std::function<std::string(const std::string& path, const std::string& line)> Append;
    std::size_t iQueueCapacity = 256;  // lines
    int iCloseWaitMs = 3000;
};

class AlarmJournal : public AlarmListener {
public:
    // `onFailure` gets the message of the first failure of an episode; it is called from the
    // journal's thread.
    AlarmJournal(std::string path, std::function<void(const std::string&)> onFailure,
                 AlarmJournalHooks hooks = {});
    ~AlarmJournal() override;  // Close()
    AlarmJournal(const AlarmJournal&) = delete;
    AlarmJournal& operator=(const AlarmJournal&) = delete;

    void OnAlarmEvent(const AlarmEvent& event) override { Append(event); }
    void OnAlarmAcknowledged(const AlarmEvent& event) override { Append(event); }

    // Waits at most `ms` until every queued line has been written or has failed; true when so.
    bool Flush(int ms);
    // Flushes for at most iCloseWaitMs, then takes no more; a writer still stuck in a write is
    // left to end by itself. Further calls do nothing.
    void Close();

    const std::string& Path() const { return path_; }
    // The line for one event, without its end.
    static std::string Line(const AlarmEvent& event);

private:
    void Append(const AlarmEvent& event);

    struct Shared;
    std::string path_;
    std::shared_ptr<Shared> shared_;
    bool bClosed_ = false;
};

// Appends `line` to the file at `path` as the journal does (the folders made, opened without
// waiting for a FIFO's reader, close-on-exec); "" when written, else the reason.
std::string AppendJournalLine(const std::string& path, const std::string& line);

// $XDG_DATA_HOME/KR7052/KR52/alarms.txt, or ~/.local/share/KR7052/KR52/alarms.txt when
// XDG_DATA_HOME is unset, empty or not absolute; empty when there is no home either.
std::string DefaultAlarmJournalPath();
