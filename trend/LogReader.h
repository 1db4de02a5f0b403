#pragma once
// Reads a data log back: its runs with their frame lines, parameter summary, column header and
// records. Nothing a file holds makes it fail: a line that does not parse is skipped and counted.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "trend/History.h"

constexpr double kTickSeconds = 1.1;

struct LogRun {
    int iStartLine = 0;     // 1-based line number of the start line
    std::string StartText;  // the start line as it stands (UTF-8), without its line end
    std::string StopText;   // empty when the run has no stop line
    std::time_t StartTime = 0, StopTime = 0;
    bool bStartKnown = false, bStopKnown = false;  // the date text parsed
    std::vector<std::string> Summary;              // the lines between the start line and header
    std::vector<std::string> Columns;              // the header's names (UTF-8); empty: no header
    int iLevel = -1;                               // 0, 1 or 2 by the header; -1 without one
    // The records, when the reading keeps them (LogReadOptions::bKeepRecords).
    std::vector<int> Ticks;      // the records' tick numbers, increasing
    std::vector<double> Values;  // Columns.size() - 1 per record (the columns after "Time")
    int iSkipped = 0;            // lines of this run that did not parse
    // Kept or not, what the records add up to.
    std::size_t iRecords = 0;
    int iLastTick = 0;             // the last record's tick number; 0 without records
    std::vector<double> Min, Max;  // per column after "Time" (Width() each), over the records

    std::size_t Records() const { return iRecords; }
    std::size_t Width() const { return Columns.empty() ? 0 : Columns.size() - 1; }
    double Value(std::size_t record, std::size_t column) const {
        return Values[record * Width() + column];
    }
    // Tick numbers missing before and between the records.
    long long MissingTicks() const;
    // Clock time of a record: start + (tick - 1) * 1.1 s.
    double RecordTime(std::size_t record) const { return TickTime(Ticks[record]); }
    double TickTime(int tick) const { return double(StartTime) + (tick - 1) * kTickSeconds; }
    // The stop line disagrees with the ticks by more than a few ticks (the run was halted):
    // -1 the ticks end before the stop time, 1 they go past it, 0 they agree (or no times).
    int StopMismatch() const;
    bool Approximate() const { return StopMismatch() != 0; }
    // The parameters the summary names (thresholds, modes, setpoints); false without a summary.
    bool SummaryParams(TrendParams& p) const;
    // The run as a chart history: a gap at every missing tick, powers absent at level 0; with a
    // summary, its thresholds and setpoints, and the lamps as the thresholds make them.
    // Needs the records kept; RunHistoryFeed does the same as they are read.
    void ToHistory(History& h) const;
};

// A run's chart history built record by record, as ToHistory builds it from kept records.
class RunHistoryFeed {
public:
    // `fileBytes`: the size of the log, for room for as many records as it can hold.
    explicit RunHistoryFeed(History& h, long long fileBytes = 0) : h_(h), iFileBytes_(fileBytes) {}
    // Each record of the run in order; `values` holds run.Width() values.
    void Add(const LogRun& run, int tick, const double* values);
    // After the last record (also when there was none): the run's frame is complete.
    void Finish(const LogRun& run);

private:
    void Begin(const LogRun& run);
    History& h_;
    long long iFileBytes_;
    bool bBegun_ = false, bSummary_ = false, bPid_ = false;
    int iBakAt_ = -1, iClapAt_ = -1;    // the value index of each loop's CuVal column; -1 none
    int iBakMode_ = 0, iSlivMode_ = 0;  // the summary's modes
    int iPrevTick_ = 0;
    TrendParams p_;
};

struct LogFile {
    std::vector<LogRun> Runs;
    int iSkipped = 0;  // every skipped line, in runs or outside them
};

// What a reading keeps of the records, and whom it tells of each.
struct LogReadOptions {
    bool bKeepRecords = true;  // every run's Ticks and Values
    // Each record as it is parsed: the index of its run in LogFile::Runs, the run (its start
    // line, summary and header; its counts so far), the tick number and run.Width() values.
    std::function<void(std::size_t run, const LogRun&, int tick, const double* values)> OnRecord;
};

// Parses a log piece by piece, as it is read: memory holds one line, the runs' frames and what
// the options keep. A line longer than kMaxLogLine is skipped (no line of a log is near it).
class LogParser {
public:
    static constexpr std::size_t kMaxLogLine = 1 << 20;
    explicit LogParser(LogFile& log, LogReadOptions options = {});
    void Feed(std::string_view bytes);  // the next bytes of the file, cut anywhere
    void Finish();                      // the last line, when it has no line end

private:
    void Line(std::string_view line);
    bool Record(std::string_view line, LogRun& run);
    LogFile& log_;
    LogReadOptions options_;
    enum { Outside, Summary, Records } where_ = Outside;
    int iLine_ = 0;
    std::string carry_;      // the start of a line cut by the end of the last piece
    bool bTooLong_ = false;  // the line being carried is past kMaxLogLine
    std::vector<double> record_;
};

// Parses the bytes of a log (Windows-1251, CR LF or LF); keeps every record.
void ParseLog(std::string_view bytes, LogFile& log);
// Reads and parses `path` in pieces; false with the OS reason in `error` when it cannot be read.
bool ReadLog(const std::string& path, LogFile& log, std::string& error,
             const LogReadOptions& options = {});
// The number of runs of `path` (its lines that begin with "Start: "), without parsing them.
bool CountLogRuns(const std::string& path, int& runs, std::string& error);
// "Tuesday, December 22, 2026 0:11:21" as local time; false when the text is not that.
bool ParseLogTime(std::string_view text, std::time_t& t);
