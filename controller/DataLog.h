#pragma once
// The data log: a Windows-1251 text file with CR LF line ends, each line on disk as soon as it is
// written, and its line formats.
#include <ctime>
#include <memory>
#include <string>

#include "regulation/Brez.h"
#include "regulation/Pid.h"

class DataLog {
public:
    // Creates or empties `path` for writing; nullptr with the OS reason in `error` on failure.
    static std::unique_ptr<DataLog> Open(const std::string& path, std::string& error);
    ~DataLog();  // flushes and closes
    DataLog(const DataLog&) = delete;
    DataLog& operator=(const DataLog&) = delete;

    // Writes UTF-8 text as Windows-1251 with every "\n" as CR LF, flushed at once; false when the
    // write failed (disk full, removed stick). Failed() stays true from then on.
    bool Write(const std::string& utf8);
    bool Failed() const;
    const std::string& Path() const;

private:
    DataLog(int fd, std::string path);

    int fd_;
    std::string path_;
    bool bFailed_ = false;
};

// "%#c" long form in the C locale, local time: "Tuesday, December 22, 2026 0:11:21".
std::string FormatLogTime(std::time_t t);
std::string LogStartLine(std::time_t t);  // "Start: %#c;\n"
std::string LogStopLine(std::time_t t);   // "Stop: %#c\n\n"
// Column header with "\n"; a level below 1 as 0, above 2 as 2.
std::string LogHeader(int level);
// One record with "\n": 5 columns at level 0, 7 at level 1, 25 at level 2.
std::string LogRecord(int level, int iTickNum, double TBak, double PBak, double TDef, double TCol,
                      int PowBak, int PowCol, const PidLog& bak, const PidLog& clap,
                      const BrezLog& brez);
