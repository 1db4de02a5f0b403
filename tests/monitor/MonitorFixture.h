#pragma once
// Helpers of the monitor tests: a scratch folder, the data log taken apart, the preset the runs
// regulate with, and child processes with their stdout on a pipe. POSIX, GoogleTest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"

extern char** environ;

namespace monitor_test {

inline std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

inline std::vector<std::string> Split(const std::string& text, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(sep, from)) != std::string::npos; from = at + sep.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines = Split(text, "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// A scratch folder, removed with its contents; child processes get it as XDG_CONFIG_HOME and
// XDG_DATA_HOME so that no run touches the real user profile or alarm journal.
class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/kr52-monitor-test-XXXXXX";
        if (::mkdtemp(tmpl)) path_ = tmpl;
        ::setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", path_.c_str(), 1);  // the alarm journal too
    }
    ~ScratchDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// One monitoring run of a data log: the lines between its start and stop lines.
struct LogRun {
    std::string start, header, stop;
    std::vector<std::vector<std::string>> records;  // the columns of each record
};

// Takes a log apart, checking its frame: CR LF line ends only, the start line, the header,
// records of the header's width, the stop line and the empty line after it, nothing more.
inline LogRun ParseSingleRunLog(const std::string& text) {
    LogRun run;
    const std::vector<std::string> lines = Split(text, "\r\n");
    for (const auto& l : lines)
        EXPECT_EQ(l.find('\n'), std::string::npos) << "a line feed without a carriage return";
    // Start, header, records..., stop, the empty line, and what follows the last CR LF.
    if (lines.size() < 5) {
        ADD_FAILURE() << "no whole run in the log:\n" << text;
        return run;
    }
    run.start = lines[0];
    run.header = lines[1];
    run.stop = lines[lines.size() - 3];
    EXPECT_EQ(run.start.rfind("Start: ", 0), 0u) << run.start;
    EXPECT_EQ(run.start.back(), ';') << run.start;
    EXPECT_EQ(run.stop.rfind("Stop: ", 0), 0u) << run.stop;
    EXPECT_EQ(lines[lines.size() - 2], "") << "the stop line is followed by an empty line";
    EXPECT_EQ(lines.back(), "") << "the file ends with CR LF";
    const std::size_t width = Split(run.header, "\t").size();
    for (std::size_t i = 2; i + 3 < lines.size(); ++i) {
        run.records.push_back(Split(lines[i], "\t"));
        EXPECT_EQ(run.records.back().size(), width) << "record " << lines[i];
    }
    return run;
}

// The TICK lines of a run's stdout.
inline std::vector<std::string> TickLines(const std::string& out) {
    std::vector<std::string> ticks;
    for (const auto& l : Lines(out))
        if (l.rfind("TICK ", 0) == 0) ticks.push_back(l);
    return ticks;
}

// The number after "NAME=" (or after "TICK ") in a TICK line.
inline int TickField(const std::string& tick, const std::string& name) {
    const std::string key = name == "TICK" ? "TICK " : " " + name + "=";
    const std::size_t at = tick.find(key);
    return at == std::string::npos ? -999 : std::atoi(tick.c_str() + at + key.size());
}

// The text after "NAME=" in a TICK line, up to the next blank.
inline std::string TickText(const std::string& tick, const std::string& name) {
    const std::size_t at = tick.find(" " + name + "=");
    if (at == std::string::npos) return "?";
    const std::size_t from = at + name.size() + 2;
    return tick.substr(from, tick.find(' ', from) - from);
}

// Each record belongs to the TICK line of the same cycle: the same tick number and cycle values,
// and at level 1 and 2 the same commanded powers.
inline void ExpectRecordsMatchTicks(const LogRun& run, const std::vector<std::string>& ticks) {
    ASSERT_EQ(run.records.size(), ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const auto& r = run.records[i];
        ASSERT_GE(r.size(), 5u);
        EXPECT_EQ(std::atoi(r[0].c_str()), TickField(ticks[i], "TICK")) << ticks[i];
        const char* values[] = {"TBak", "PBak", "TDef", "TCol"};
        for (int v = 0; v < 4; ++v) {
            const std::string& col = r[v + 1];  // "%6.2f": blanks before the same digits
            EXPECT_EQ(col.substr(col.find_first_not_of(' ')), TickText(ticks[i], values[v]))
                << ticks[i];
        }
        if (r.size() >= 7) {
            EXPECT_EQ(std::atoi(r[5].c_str()), TickField(ticks[i], "PowBak")) << ticks[i];
            EXPECT_EQ(std::atoi(r[6].c_str()), TickField(ticks[i], "PowCol")) << ticks[i];
        }
    }
}

// Heater on the tank temperature (mode 3) towards 99 degC, above a column on reflux, so it
// heats at full power; draw-off on the dephlegmator (mode 2) towards 85 degC with the alarms out
// of the way, so the valve stays open.
inline void WriteRegulatingPreset(ProfileStore& profile, int slot, const std::string& name) {
    ModeParams p;
    p.BakMode = 3;
    p.dBakNagrevParam = 99.0;
    p.dBakTMax = 105.0;
    p.SlivMode = 2;
    p.dSlivParam = 85.0;
    p.dSlivTDefMax = 95.0;
    p.dSlivTColMax = 99.0;
    // Without the differential term the thermometers' noise cannot kick an output off its limit:
    // both loops stay at 100.
    p.TBak_Pid.K_Dif = 0.0;
    p.TClapan_Pid.K_Dif = 0.0;
    std::string stored;
    profile.WriteProfileString(ModeSectionName(slot), "ModeName", name);
    ASSERT_TRUE(WriteModeData(profile, slot, p, stored));
}

// A child process whose stdout is read through a pipe; stderr goes to a file, or with an empty
// `errPath` to a second pipe that nobody reads.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& errPath) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        int errFds[2] = {-1, -1};
        if (errPath.empty() && ::pipe2(errFds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        if (errPath.empty())
            posix_spawn_file_actions_adddup2(&fa, errFds[1], 2);
        else
            posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        std::vector<char*> cargv;
        for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
        cargv.push_back(nullptr);
        if (posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        out_ = fds[0];
        if (errFds[1] >= 0) ::close(errFds[1]);
        err_ = errFds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The next stdout line without its line feed; false at the end of the output. The wait is
    // only a guard against a hung child, not a measure of speed.
    bool ReadLine(std::string& line) {
        for (;;) {
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            if (!Fill()) return false;
        }
    }
    // Everything the child writes to stdout until it closes it.
    std::string ReadRest() {
        while (Fill()) {
        }
        std::string rest;
        rest.swap(buffer_);
        return rest;
    }
    // As Wait(), but a child still running after `seconds` (a guard against a hang, not a
    // measure) is killed and -2 returned.
    int WaitFor(int seconds) {
        for (int i = 0; pid_ > 0 && i < seconds * 100; ++i) {
            int ws = 0;
            const pid_t r = ::waitpid(pid_, &ws, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
            }
            ::usleep(10000);
        }
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -2;
    }
    // The exit status, or 128 + the signal that ended the child.
    int Wait() {
        int ws = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &ws, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    }

private:
    bool Fill() {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string buffer_;
};

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs a program to its end.
inline Result Run(const std::vector<std::string>& argv, const std::string& errPath) {
    Result r;
    Child c(argv, errPath);
    if (!c.Started()) return r;
    r.out = c.ReadRest();
    r.status = c.Wait();
    r.err = Slurp(errPath);
    return r;
}

}  // namespace monitor_test
