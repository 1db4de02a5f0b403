#include "trend/LogReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "controller/Cp1251.h"
#include "settings/ModeParams.h"

namespace {

constexpr int kFewTicks = 5;

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A whole field as a number: leading blanks (the "%6.2f" padding), then the number, nothing
// after it; finite only.
bool ParseNumber(std::string_view f, double& v) {
    while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
    if (f.empty()) return false;
    const char* b = f.data();
    const char* e = b + f.size();
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, v, std::chars_format::fixed);
    return ec == std::errc() && p == e && std::isfinite(v);
}

bool ParseTick(std::string_view f, int& v) {
    auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    return ec == std::errc() && p == f.data() + f.size() && v >= 1;
}

std::vector<std::string> SplitTabs(const std::string& s) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t tab = s.find('\t', pos);
        out.push_back(s.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
        if (tab == std::string::npos) break;
        pos = tab + 1;
    }
    return out;
}

// The number after "key" in `text` (atof-like: blanks, then the number); false when absent.
// The summary's numbers: "%6.2f" ("  0.10"), or the exact text of a value that would read as
// another one there ("0.0015", "5e-05").
bool NumberAfter(std::string_view text, std::string_view key, double& v) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return false;
    std::string_view rest = text.substr(at + key.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const char* b = rest.data();
    const char* e = b + rest.size();
    auto [p, ec] = std::from_chars(b, e, v, std::chars_format::general);
    return ec == std::errc() && p != b && std::isfinite(v);
}

}  // namespace

bool ParseLogTime(std::string_view text, std::time_t& t) {
    static const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
    // "Weekday, Month DD, YYYY H:MM:SS"
    const std::size_t comma = text.find(", ");
    if (comma == std::string_view::npos) return false;
    std::string_view rest = text.substr(comma + 2);
    int month = -1;
    for (int m = 0; m < 12; ++m) {
        const std::string_view name = kMonths[m];
        if (StartsWith(rest, name) && rest.size() > name.size() && rest[name.size()] == ' ') {
            month = m;
            rest.remove_prefix(name.size() + 1);
            break;
        }
    }
    if (month < 0) return false;
    int day = 0, year = 0, hour = 0, min = 0, sec = 0;
    auto num = [&](int& v, std::string_view sep) {
        auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        if (ec != std::errc() || p == rest.data()) return false;
        rest.remove_prefix(std::size_t(p - rest.data()));
        if (!StartsWith(rest, sep)) return false;
        rest.remove_prefix(sep.size());
        return true;
    };
    if (!num(day, ", ") || !num(year, " ") || !num(hour, ":") || !num(min, ":") || !num(sec, ""))
        return false;
    if (!rest.empty() && rest != ";") return false;
    if (day < 1 || day > 31 || year < 1900 || year > 9999 || hour > 23 || min > 59 || sec > 60 ||
        hour < 0 || min < 0 || sec < 0)
        return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    t = std::mktime(&tm);
    return t != std::time_t(-1);
}

long long LogRun::MissingTicks() const {
    if (iRecords == 0) return 0;
    return (long long)iLastTick - (long long)iRecords;
}

int LogRun::StopMismatch() const {
    if (!bStartKnown || !bStopKnown) return 0;
    const double last = iRecords == 0 ? double(StartTime) : TickTime(iLastTick);
    const double gap = double(StopTime) - last;
    if (std::fabs(gap) <= kFewTicks * kTickSeconds) return 0;
    return gap > 0 ? -1 : 1;
}

bool LogRun::SummaryParams(TrendParams& p) const {
    if (Summary.empty()) return false;
    std::string all;
    for (const auto& l : Summary) all += l + "\n";
    double v;
    if (NumberAfter(all, "Bak mode=", v)) p.BakMode = int(v);
    if (NumberAfter(all, "Sliv mode=", v)) p.SlivMode = int(v);
    if (NumberAfter(all, "dBakTMax=", v)) p.dBakTMax = v;
    if (NumberAfter(all, "dSlivTColMax=", v)) p.dSlivTColMax = v;
    if (NumberAfter(all, "dSlivTDefMax=", v)) p.dSlivTDefMax = v;
    // The mode's parameter follows the mode's name: "Bak mode=2;Давление=  1.50; ".
    auto param = [&](std::string_view key, double& out) {
        const std::size_t at = all.find(key);
        if (at == std::string::npos) return false;
        const std::size_t semi = all.find(';', at);
        const std::size_t eq = semi == std::string::npos ? semi : all.find('=', semi);
        if (eq == std::string::npos) return false;
        return NumberAfter(std::string_view(all).substr(eq), "=", out);
    };
    p.bBakEnable = param("Bak mode=", p.dBakNagrevParam) && p.BakMode != 0;
    p.bSlivEnable = param("Sliv mode=", p.dSlivParam) && p.SlivMode != 0;
    return true;
}

namespace {

// A loop's PID step in a record (its seven columns from CuVal on): the setpoint in force and the
// mode it regulates in, by the value the step was given (the summary's mode when that agrees, so
// a mode changed during the run is followed). All seven are zero while the loop does not step.
bool PidStep(const double* values, int at, double& seval) {
    bool any = false;
    for (int k = 0; k < 7; ++k) any = any || values[at + k] != 0;
    seval = values[at + 1];
    return any;
}

// The value index of the loop's CuVal column; -1: the log has none.
int FindPid(const LogRun& run, const char* cuval, const char* seval) {
    int at = -1;
    for (std::size_t i = 1; i + 7 <= run.Columns.size(); ++i)
        if (run.Columns[i] == cuval && run.Columns[i + 1] == seval) at = int(i) - 1;
    return at;
}

// The first of `modes` whose value (TBak, PBak, ... of the record) is the step's, `given` first.
int ModeOf(double cuval, int given, std::initializer_list<std::pair<int, double>> modes) {
    for (const auto& [mode, v] : modes)
        if (mode == given && std::fabs(v - cuval) < 0.011) return mode;
    for (const auto& [mode, v] : modes)
        if (std::fabs(v - cuval) < 0.011) return mode;
    return given;
}

}  // namespace

void RunHistoryFeed::Begin(const LogRun& run) {
    bBegun_ = true;
    h_.Clear();
    for (int c = 0; c < kTrendChannels; ++c) h_.SetPresent(c, true);
    // A log holds the commanded powers only, never what the box reported.
    h_.SetPresent(kPowBakRead, false);
    h_.SetPresent(kPowColRead, false);
    if (run.Width() < 6) {
        h_.SetPresent(kPowBak, false);
        h_.SetPresent(kPowCol, false);
    }
    // No record the program writes is shorter than the tick, CR LF and five bytes a column.
    if (iFileBytes_ > 0 && run.Width() >= 4)
        h_.Reserve(std::size_t(iFileBytes_) / (3 + 5 * run.Width()));
    p_ = TrendParams();
    p_.t = double(run.StartTime);
    bSummary_ = run.SummaryParams(p_);
    p_.bLimits = bSummary_;
    iBakAt_ = FindPid(run, "ПбCuVal", "ПбSeVal");
    iClapAt_ = FindPid(run, "ПкCuVal", "ПкSeVal");
    bPid_ = iBakAt_ >= 0 && iClapAt_ >= 0;
    if (bSummary_ && !bPid_) {
        // Without the steps, the summary's setpoints: those the regulators were reset with.
        p_.bBakPidStep = p_.bBakEnable && LoopRegulator(true, p_.BakMode);
        p_.dBakSeVal = p_.dBakNagrevParam;
        p_.bSlivPidStep = p_.bSlivEnable && LoopRegulator(false, p_.SlivMode);
        p_.dSlivSeVal = p_.dSlivParam;
    }
    if (bSummary_) h_.SetParams(p_);
    iBakMode_ = p_.BakMode;
    iSlivMode_ = p_.SlivMode;
}

void RunHistoryFeed::Add(const LogRun& run, int tick, const double* values) {
    if (!bBegun_) Begin(run);  // the summary and the header come before the first record
    const std::size_t w = run.Width();
    if (w < 4) return;
    if (iPrevTick_ > 0 && tick != iPrevTick_ + 1) h_.Break();
    iPrevTick_ = tick;
    double v[6] = {values[0], values[1], values[2], values[3], 0, 0};
    if (w >= 6) {
        v[4] = values[4];
        v[5] = values[5];
    }
    const double t = run.TickTime(tick);
    if (bSummary_ || bPid_) {
        p_.t = t;
        if (bSummary_) {
            // The log holds no lamps, but the thresholds: a lamp is red at or above its own.
            p_.LampTBak = v[kTBak] >= p_.dBakTMax;
            p_.LampTDef = v[kTDef] >= p_.dSlivTDefMax;
            p_.LampTCol = v[kTCol] >= p_.dSlivTColMax;
        }
        if (bPid_) {
            p_.bBakPidStep = PidStep(values, iBakAt_, p_.dBakSeVal);
            if (p_.bBakPidStep)
                p_.BakMode = ModeOf(values[iBakAt_], iBakMode_, {{3, v[kTBak]}, {2, v[kPBak]}});
            else
                p_.dBakSeVal = 0;
            p_.bSlivPidStep = PidStep(values, iClapAt_, p_.dSlivSeVal);
            if (p_.bSlivPidStep)
                p_.SlivMode = ModeOf(values[iClapAt_], iSlivMode_,
                                     {{2, v[kTDef]}, {3, v[kTCol]}, {4, v[kTCol] - v[kTDef]}});
            else
                p_.dSlivSeVal = 0;
        }
        h_.SetParams(p_);
    }
    h_.Append(t, v);
}

void RunHistoryFeed::Finish(const LogRun& run) {
    if (!bBegun_) Begin(run);
}

void LogRun::ToHistory(History& h) const {
    RunHistoryFeed feed(h);
    const std::size_t w = Width();
    for (std::size_t r = 0; r < Ticks.size(); ++r) feed.Add(*this, Ticks[r], &Values[r * w]);
    feed.Finish(*this);
}

LogParser::LogParser(LogFile& log, LogReadOptions options)
    : log_(log), options_(std::move(options)) {
    log_ = LogFile();
}

void LogParser::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, nl);
        if (nl == std::string_view::npos) {
            // The line goes on in the next piece; past the limit only its length counts.
            if (!bTooLong_ && carry_.size() + piece.size() <= kMaxLogLine) {
                carry_.append(piece);
            } else {
                bTooLong_ = true;
                carry_.clear();
            }
            return;
        }
        bytes.remove_prefix(nl + 1);
        if (bTooLong_ || carry_.size() + piece.size() > kMaxLogLine) {
            bTooLong_ = false;
            carry_.clear();
            ++iLine_;
            ++log_.iSkipped;
            if (!log_.Runs.empty() && where_ != Outside) ++log_.Runs.back().iSkipped;
            continue;
        }
        if (carry_.empty()) {
            Line(piece);
        } else {
            carry_.append(piece);
            Line(carry_);
            carry_.clear();
        }
    }
}

void LogParser::Finish() {
    if (bTooLong_) {
        ++iLine_;
        ++log_.iSkipped;
        if (!log_.Runs.empty() && where_ != Outside) ++log_.Runs.back().iSkipped;
    } else if (!carry_.empty()) {
        Line(carry_);
    }
    carry_.clear();
    bTooLong_ = false;
}

// A record of the run's width: the tick number after the last one, then the values.
bool LogParser::Record(std::string_view line, LogRun& run) {
    const std::size_t width = run.Width();
    record_.resize(width);
    int tick = 0;
    std::size_t n = 0;
    std::size_t pos = 0;
    bool ok = true;
    while (ok) {
        const std::size_t tab = line.find('\t', pos);
        const std::string_view f =
            line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos);
        if (n == 0) {
            ok = ParseTick(f, tick);
        } else if (n <= width) {
            ok = ParseNumber(f, record_[n - 1]);
        } else {
            ok = false;
        }
        ++n;
        if (tab == std::string_view::npos) break;
        pos = tab + 1;
    }
    if (!ok || n != width + 1 || (run.iRecords > 0 && tick <= run.iLastTick)) return false;
    const std::size_t index = log_.Runs.size() - 1;
    if (run.Min.size() != width) {
        run.Min.assign(width, INFINITY);
        run.Max.assign(width, -INFINITY);
    }
    for (std::size_t c = 0; c < width; ++c) {
        run.Min[c] = std::min(run.Min[c], record_[c]);
        run.Max[c] = std::max(run.Max[c], record_[c]);
    }
    ++run.iRecords;
    run.iLastTick = tick;
    if (options_.bKeepRecords) {
        run.Ticks.push_back(tick);
        run.Values.insert(run.Values.end(), record_.begin(), record_.end());
    }
    if (options_.OnRecord) options_.OnRecord(index, run, tick, record_.data());
    return true;
}

void LogParser::Line(std::string_view line) {
    ++iLine_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    LogRun* run = log_.Runs.empty() ? nullptr : &log_.Runs.back();
    auto skip = [&] {
        ++log_.iSkipped;
        if (run && where_ != Outside) ++run->iSkipped;
    };
    if (StartsWith(line, "Start: ")) {
        run = &log_.Runs.emplace_back();
        run->iStartLine = iLine_;
        run->StartText = Cp1251ToUtf8(std::string(line));
        run->bStartKnown = ParseLogTime(line.substr(7), run->StartTime);
        where_ = Summary;
        return;
    }
    if (where_ == Outside) {
        skip();
        return;
    }
    if (StartsWith(line, "Stop: ")) {
        run->StopText = Cp1251ToUtf8(std::string(line));
        run->bStopKnown = ParseLogTime(line.substr(6), run->StopTime);
        where_ = Outside;
        return;
    }
    if (where_ == Summary) {
        if (StartsWith(line, "Time\tTBak\tPBak\tTDef\tTCol")) {
            run->Columns = SplitTabs(Cp1251ToUtf8(std::string(line)));
            const std::size_t n = run->Columns.size();
            run->iLevel = n >= 25 ? 2 : n >= 7 ? 1 : 0;
            where_ = Records;
        } else if (run->Summary.size() < 64) {
            run->Summary.push_back(Cp1251ToUtf8(std::string(line)));
        } else {
            skip();
        }
        return;
    }
    if (!Record(line, *run)) skip();
}

void ParseLog(std::string_view bytes, LogFile& log) {
    LogParser parser(log);
    parser.Feed(bytes);
    parser.Finish();
}

namespace {

int OpenForReading(const std::string& path, std::string& error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = std::strerror(EISDIR);
        return -1;
    }
    return fd;
}

// Reads `fd` to its end in pieces of 64 KiB, each handed to `piece`; false with the reason.
bool ReadPieces(int fd, std::string& error, const std::function<void(std::string_view)>& piece) {
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        piece(std::string_view(buf.data(), std::size_t(n)));
    }
    ::close(fd);
    error.clear();
    return true;
}

}  // namespace

bool ReadLog(const std::string& path, LogFile& log, std::string& error,
             const LogReadOptions& options) {
    const int fd = OpenForReading(path, error);
    if (fd < 0) return false;
    LogParser parser(log, options);
    if (!ReadPieces(fd, error, [&](std::string_view p) { parser.Feed(p); })) return false;
    parser.Finish();
    return true;
}

bool CountLogRuns(const std::string& path, int& runs, std::string& error) {
    runs = 0;
    const int fd = OpenForReading(path, error);
    if (fd < 0) return false;
    // A line begins at the file's start and after each line feed. The window holds the last
    // bytes of the pieces before, too few for a whole match: each match is counted once.
    static constexpr std::string_view kStart = "\nStart: ";
    std::string window = "\n";
    return ReadPieces(fd, error, [&](std::string_view p) {
        window.append(p);
        for (std::size_t at = 0; (at = window.find(kStart, at)) != std::string::npos; ++at) ++runs;
        const std::size_t keep = kStart.size() - 1;
        if (window.size() > keep) window.erase(0, window.size() - keep);
    });
}
