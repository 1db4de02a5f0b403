#include "controller/DataLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "controller/Cp1251.h"
#include "settings/CNumber.h"

std::unique_ptr<DataLog> DataLog::Open(const std::string& path, std::string& error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    error.clear();
    return std::unique_ptr<DataLog>(new DataLog(fd, path));
}

DataLog::DataLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

// Nothing is buffered here, so closing is all that is left.
DataLog::~DataLog() { ::close(fd_); }

bool DataLog::Write(const std::string& utf8) {
    const std::string cp = Utf8ToCp1251(utf8);
    std::string bytes;
    bytes.reserve(cp.size() + 8);
    for (char c : cp) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            bFailed_ = true;
            return false;
        }
        if (n == 0) {  // no progress: treat as a failed write rather than spin
            bFailed_ = true;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool DataLog::Failed() const { return bFailed_; }

const std::string& DataLog::Path() const { return path_; }

std::string FormatLogTime(std::time_t t) {
    static const char* const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::string();
    return CFormat("%s, %s %02d, %d %d:%02d:%02d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12],
                   tm.tm_mday, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string LogStartLine(std::time_t t) { return "Start: " + FormatLogTime(t) + ";\n"; }

std::string LogStopLine(std::time_t t) { return "Stop: " + FormatLogTime(t) + "\n\n"; }

std::string LogHeader(int level) {
    std::string line = "Time\tTBak\tPBak\tTDef\tTCol";
    if (level >= 1) line += "\tPowBak\tPowCol";
    if (level > 1) {
        line += "\tПбCuVal\tПбSeVal\tПбDelta\tПбProp\tПбInt\tПбDif\tПбRes";
        line += "\tПкCuVal\tПкSeVal\tПкDelta\tПкProp\tПкInt\tПкDif\tПкRes";
        line += "\tБрSet\tБрКлап\tБрTim\tБрСрИс";
    }
    return line + "\n";
}

namespace {

std::string PidPart(const PidLog& l) {
    std::string s;
    for (double v : {l.CuVal, l.SeVal, l.Delta, l.Prop, l.Int, l.Dif, l.Res})
        s += '\t' + CFormatFixed(v, 6, 2);
    return s;
}

}  // namespace

std::string LogRecord(int level, int iTickNum, double TBak, double PBak, double TDef, double TCol,
                      int PowBak, int PowCol, const PidLog& bak, const PidLog& clap,
                      const BrezLog& brez) {
    std::string line = std::to_string(iTickNum);
    for (double v : {TBak, PBak, TDef, TCol}) line += '\t' + CFormatFixed(v, 6, 2);
    if (level >= 1) line += CFormat("\t%d\t%d", PowBak, PowCol);
    if (level > 1) {
        line += PidPart(bak);
        line += PidPart(clap);
        line +=
            CFormat("\t%d\t%d\t%d\t", brez.Set, brez.Klap, brez.Tim) + CFormatFixed(brez.Sum, 6, 2);
    }
    return line + "\n";
}
