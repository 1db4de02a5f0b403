#include "trend/LogReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controller/Cp1251.h"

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

bool ParseRecord(std::string_view line, LogRun& run) {
    const std::size_t width = run.Width();
    int tick = 0;
    std::size_t n = 0;
    const std::size_t mark = run.Values.size();
    std::size_t pos = 0;
    bool ok = true;
    while (ok) {
        const std::size_t tab = line.find('\t', pos);
        const std::string_view f =
            line.substr(pos, tab == std::string_view::npos ? std::string_view::npos : tab - pos);
        if (n == 0) {
            ok = ParseTick(f, tick);
        } else if (n <= width) {
            double v;
            ok = ParseNumber(f, v);
            if (ok) run.Values.push_back(v);
        } else {
            ok = false;
        }
        ++n;
        if (tab == std::string_view::npos) break;
        pos = tab + 1;
    }
    ok = ok && n == width + 1 && (run.Ticks.empty() || tick > run.Ticks.back());
    if (!ok) {
        run.Values.resize(mark);
        return false;
    }
    run.Ticks.push_back(tick);
    return true;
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
    if (Ticks.empty()) return 0;
    return (long long)Ticks.back() - (long long)Ticks.size();
}

double LogRun::RecordTime(std::size_t record) const {
    return double(StartTime) + (Ticks[record] - 1) * kTickSeconds;
}

bool LogRun::Approximate() const {
    if (!bStartKnown || !bStopKnown) return false;
    const double last = Ticks.empty() ? double(StartTime) : RecordTime(Ticks.size() - 1);
    return std::fabs(double(StopTime) - last) > kFewTicks * kTickSeconds;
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
struct PidColumns {
    int at = -1;  // the value index of CuVal; -1: the log has none
    bool Step(const LogRun& run, std::size_t r, double& seval) const {
        bool any = false;
        for (int k = 0; k < 7; ++k) any = any || run.Value(r, std::size_t(at + k)) != 0;
        seval = run.Value(r, std::size_t(at + 1));
        return any;
    }
};

PidColumns FindPid(const LogRun& run, const char* cuval, const char* seval) {
    PidColumns p;
    for (std::size_t i = 1; i + 7 <= run.Columns.size(); ++i)
        if (run.Columns[i] == cuval && run.Columns[i + 1] == seval) p.at = int(i) - 1;
    return p;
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

void LogRun::ToHistory(History& h) const {
    h.Clear();
    const std::size_t w = Width();
    for (int c = 0; c < kTrendChannels; ++c) h.SetPresent(c, true);
    // A log holds the commanded powers only, never what the box reported.
    h.SetPresent(kPowBakRead, false);
    h.SetPresent(kPowColRead, false);
    if (w < 6) {
        h.SetPresent(kPowBak, false);
        h.SetPresent(kPowCol, false);
    }
    TrendParams p;
    p.t = double(StartTime);
    const bool bSummary = SummaryParams(p);
    const PidColumns bak = FindPid(*this, "ПбCuVal", "ПбSeVal");
    const PidColumns clap = FindPid(*this, "ПкCuVal", "ПкSeVal");
    const bool bPid = bak.at >= 0 && clap.at >= 0;
    if (bSummary && !bPid) {
        // Without the steps, the summary's setpoints: those the regulators were reset with.
        p.bBakPidStep = p.bBakEnable && (p.BakMode == 2 || p.BakMode == 3);
        p.dBakSeVal = p.dBakNagrevParam;
        p.bSlivPidStep = p.bSlivEnable && p.SlivMode >= 2 && p.SlivMode <= 4;
        p.dSlivSeVal = p.dSlivParam;
    }
    if (bSummary) h.SetParams(p);
    if (w < 4) return;
    const int bakMode = p.BakMode, slivMode = p.SlivMode;
    for (std::size_t r = 0; r < Records(); ++r) {
        if (r > 0 && Ticks[r] != Ticks[r - 1] + 1) h.Break();
        double v[6] = {Value(r, 0), Value(r, 1), Value(r, 2), Value(r, 3), 0, 0};
        if (w >= 6) {
            v[4] = Value(r, 4);
            v[5] = Value(r, 5);
        }
        if (bSummary || bPid) {
            p.t = RecordTime(r);
            if (bSummary) {
                // The log holds no lamps, but the thresholds: a lamp is red at or above its own.
                p.LampTBak = v[kTBak] >= p.dBakTMax;
                p.LampTDef = v[kTDef] >= p.dSlivTDefMax;
                p.LampTCol = v[kTCol] >= p.dSlivTColMax;
            }
            if (bPid) {
                p.bBakPidStep = bak.Step(*this, r, p.dBakSeVal);
                if (p.bBakPidStep)
                    p.BakMode = ModeOf(Value(r, std::size_t(bak.at)), bakMode,
                                       {{3, v[kTBak]}, {2, v[kPBak]}});
                else
                    p.dBakSeVal = 0;
                p.bSlivPidStep = clap.Step(*this, r, p.dSlivSeVal);
                if (p.bSlivPidStep)
                    p.SlivMode = ModeOf(Value(r, std::size_t(clap.at)), slivMode,
                                        {{2, v[kTDef]}, {3, v[kTCol]}, {4, v[kTCol] - v[kTDef]}});
                else
                    p.dSlivSeVal = 0;
            }
            h.SetParams(p);
        }
        h.Append(RecordTime(r), v);
    }
}

void ParseLog(std::string_view bytes, LogFile& log) {
    log = LogFile();
    enum { Outside, Summary, Records } where = Outside;
    LogRun* run = nullptr;
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        auto skip = [&] {
            ++log.iSkipped;
            if (run && where != Outside) ++run->iSkipped;
        };
        if (StartsWith(line, "Start: ")) {
            log.Runs.emplace_back();
            run = &log.Runs.back();
            run->iStartLine = lineNo;
            run->StartText = Cp1251ToUtf8(std::string(line));
            run->bStartKnown = ParseLogTime(line.substr(7), run->StartTime);
            where = Summary;
            continue;
        }
        if (where == Outside) {
            skip();
            continue;
        }
        if (StartsWith(line, "Stop: ")) {
            run->StopText = Cp1251ToUtf8(std::string(line));
            run->bStopKnown = ParseLogTime(line.substr(6), run->StopTime);
            where = Outside;
            continue;
        }
        if (where == Summary) {
            if (StartsWith(line, "Time\tTBak\tPBak\tTDef\tTCol")) {
                run->Columns = SplitTabs(Cp1251ToUtf8(std::string(line)));
                const std::size_t n = run->Columns.size();
                run->iLevel = n >= 25 ? 2 : n >= 7 ? 1 : 0;
                where = Records;
            } else if (run->Summary.size() < 64) {
                run->Summary.push_back(Cp1251ToUtf8(std::string(line)));
            } else {
                skip();
            }
            continue;
        }
        if (!ParseRecord(line, *run)) skip();
    }
}

bool ReadLog(const std::string& path, LogFile& log, std::string& error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = std::strerror(EISDIR);
        return false;
    }
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(std::size_t(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
    }
    ::close(fd);
    ParseLog(bytes, log);
    error.clear();
    return true;
}
