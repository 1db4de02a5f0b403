#pragma once
// Reads a data log back: its runs with their frame lines, parameter summary, column header and
// records. Nothing a file holds makes it fail: a line that does not parse is skipped and counted.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "trend/History.h"

constexpr double kTickSeconds = 1.1;

struct LogRun {
    int iStartLine = 0;       // 1-based line number of the start line
    std::string StartText;    // the start line as it stands (UTF-8), without its line end
    std::string StopText;     // empty when the run has no stop line
    std::time_t StartTime = 0, StopTime = 0;
    bool bStartKnown = false, bStopKnown = false;  // the date text parsed
    std::vector<std::string> Summary;              // the lines between the start line and header
    std::vector<std::string> Columns;              // the header's names (UTF-8); empty: no header
    int iLevel = -1;                               // 0, 1 or 2 by the header; -1 without one
    std::vector<int> Ticks;                        // the records' tick numbers, increasing
    std::vector<double> Values;  // Columns.size() - 1 per record (the columns after "Time")
    int iSkipped = 0;            // lines of this run that did not parse

    std::size_t Records() const { return Ticks.size(); }
    std::size_t Width() const { return Columns.empty() ? 0 : Columns.size() - 1; }
    double Value(std::size_t record, std::size_t column) const {
        return Values[record * Width() + column];
    }
    // Tick numbers missing before and between the records.
    long long MissingTicks() const;
    // Clock time of a record: start + (tick - 1) * 1.1 s.
    double RecordTime(std::size_t record) const;
    // The stop line disagrees with the ticks by more than a few ticks (the run was halted):
    // -1 the ticks end before the stop time, 1 they go past it, 0 they agree (or no times).
    int StopMismatch() const;
    bool Approximate() const { return StopMismatch() != 0; }
    // The parameters the summary names (thresholds, modes, setpoints); false without a summary.
    bool SummaryParams(TrendParams& p) const;
    // The run as a chart history: a gap at every missing tick, powers absent at level 0; with a
    // summary, its thresholds and setpoints, and the lamps as the thresholds make them.
    void ToHistory(History& h) const;
};

struct LogFile {
    std::vector<LogRun> Runs;
    int iSkipped = 0;  // every skipped line, in runs or outside them
};

// Parses the bytes of a log (Windows-1251, CR LF or LF).
void ParseLog(std::string_view bytes, LogFile& log);
// Reads and parses `path`; false with the OS reason in `error` when it cannot be read.
bool ReadLog(const std::string& path, LogFile& log, std::string& error);
// "Tuesday, December 22, 2026 0:11:21" as local time; false when the text is not that.
bool ParseLogTime(std::string_view text, std::time_t& t);
