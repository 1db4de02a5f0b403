// kr52-sim as a program: the first stdout line is a pty path, frames over it get their replies,
// SIGTERM ends it with 0, a bad option with 2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the simulator as a child with its stdout on a pipe. Owns both the process and the read end;
// pid goes back to -1 once Wait has reaped the child.
struct Sim {
    pid_t pid = -1;
    int out = -1;  // its stdout

    explicit Sim(std::vector<std::string> args) {
        int pipeFd[2];
        // Both members stay -1 here, which the destructor takes as nothing to release.
        if (pipe(pipeFd) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(pipeFd[1], 1);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            close(pipeFd[0]);
            // The pointers refer to the strings in `args`, which must stay put until execv; execv
            // also needs the closing null.
            std::vector<char*> argv{const_cast<char*>(KR52_SIM_EXE)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KR52_SIM_EXE, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stdio buffers
            // inherited from the test process, and 127 can't be mistaken for the expected 0 or 2.
            _exit(127);
        }
        // With the parent's write end open, the child's exit would give no end of file and
        // FirstLine would wait out its time.
        close(pipeFd[1]);
        out = pipeFd[0];
    }
    ~Sim() {
        // A result of 0 means the child is still running. Only then is it killed, and the second
        // wait reaps it so that no zombie stays.
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    // Reads one byte at a time, so output after the newline stays in the pipe. The time-out
    // applies to each byte, not to the whole line. On time-out or end of file the returned text
    // can't pass for a path.
    std::string FirstLine(int timeoutMs = 5000) {
        std::string line;
        char c;
        pollfd p{out, POLLIN, 0};
        while (poll(&p, 1, timeoutMs) > 0 && read(out, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return "(no line: " + line + ")";
    }
    // Polls for the exit every 10 ms, up to 500 times by default. Returns the exit code, 128 plus
    // the signal number for a killed child (137 for SIGKILL), or -1 if it is still running.
    int Wait(int timeoutMs = 5000) {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // The system may reuse a reaped pid, so the destructor must not signal it.
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
};

// Sends one request and collects bytes until `replyLength` have come or 2 s have passed. A partial
// reply is returned as it is, and so are surplus bytes from the last read, so the caller's
// comparison catches both.
Bytes Transact(int fd, const Bytes& request, int replyLength) {
    EXPECT_EQ(write(fd, request.data(), request.size()), ssize_t(request.size()));
    Bytes reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (int(reply.size()) < replyLength && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        std::uint8_t buf[32];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) reply.insert(reply.end(), buf, buf + n);
    }
    return reply;
}

// Raw mode matters for binary frames: a terminal's default settings would echo bytes, translate
// line ends and hold input back until a newline. O_NOCTTY keeps the pty from becoming the test's
// controlling terminal.
int OpenRaw(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

TEST(SimPty, ServesFramesOnItsPathAndExitsZeroOnSigterm) {
    const std::string link = testing::TempDir() + "kr52-sim-test.link";
    symlink("/nonexistent/stale", link.c_str());  // a stale link is replaced
    Sim sim({"--quiet", "--link", link, "--seed", "3"});
    const std::string path = sim.FirstLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    // readlink adds no terminator; the zeroed buffer with one byte held back supplies it.
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);

    const int fd = OpenRaw(path);
    ASSERT_GE(fd, 0);
    // The header's low four bits give the payload length, here 6. The last byte is the complement
    // of the sum's low byte: 0x86 plus the payload is 0x158, and the complement of 0x58 is 0xA7.
    EXPECT_EQ(Transact(fd, {0x86, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C, 0xA7}, 2),
              (Bytes{0x80, 0x7F}));
    // Reads back the six values just written, which shows that the write was applied and not
    // merely answered.
    EXPECT_EQ(Transact(fd, {0x20, 0xDF}, 8),
              (Bytes{0x26, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C, 0x07}));
    // Expecting nothing costs the full 2 s of Transact.
    EXPECT_EQ(Transact(fd, {0x20, 0xDE}, 8), Bytes{});  // bad checksum: silence, then resync
    EXPECT_EQ(Transact(fd, {0xA0, 0x5F}, 2), (Bytes{0xA0, 0x5F}));
    close(fd);

    kill(sim.pid, SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    // lstat looks at the link itself. stat would follow it and also fail when only the pty behind
    // it was gone.
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the server";
}

TEST(SimPty, LoopbackEchoes) {
    Sim sim({"--quiet", "--loopback", "--baud", "0"});
    const int fd = OpenRaw(sim.FirstLine());
    ASSERT_GE(fd, 0);
    // As a frame, 0x55 would announce 5 payload bytes, 7 bytes in all; getting these three back
    // shows that the echo doesn't wait for a whole frame.
    EXPECT_EQ(Transact(fd, {0x55, 0xAA, 0x00}, 3), (Bytes{0x55, 0xAA, 0x00}));
    close(fd);
    kill(sim.pid, SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
}

// Starts kr52ctl with stdout and stderr to files; `asUser` runs it without root's rights.
pid_t StartCtl(const std::vector<std::string>& args, const std::string& out, bool asUser) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one descriptor and so one file offset; neither overwrites the other's
        // text.
        dup2(o, 1);
        dup2(o, 2);
        std::vector<std::string> all;
        // setpriv drops the rights and then executes the client in the same process, so the
        // returned pid is the client's and a kill reaches it.
        if (asUser) all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        all.push_back(KR52CTL_EXE);
        all.insert(all.end(), args.begin(), args.end());
        // Pointers are taken only once `all` is complete, since its growth would move the strings.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Returns what the file holds at this moment. A file that can't be opened reads as empty, which
// lets the caller poll before the child has created it.
std::string ReadAll(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY);
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) text.append(buf, n);
    if (fd >= 0) close(fd);
    return text;
}

// A client killed in mid-run (kill -9: nothing restored) leaves neither its line settings nor
// its exclusive claim behind: the next one, with any setting the port dialog offers, is served.
TEST(SimPty, ServesClientAfterClientAlsoAfterOneWasKilled) {
    char tmpl[] = "/tmp/kr52-sim-clients-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // mkdtemp makes the directory private to its owner, but the client under another user id must
    // reach its profile in it.
    chmod(dir.c_str(), 0777);
    // An ordinary user is what the exclusive flag binds; root passes it anyway.
    const bool asUser = geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
    Sim sim({"--quiet", "--baud", "0"});
    const std::string path = sim.FirstLine();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    if (asUser) chmod(path.c_str(), 0666);
    struct Setting {
        int parity, stop, check;
    };
    // The first two clients have equal settings; after that each differs from the one before, so a
    // setting left behind would meet a different one.
    const Setting settings[] = {{0, 2, 0}, {0, 2, 0}, {1, 0, 1}, {2, 2, 0},
                                {0, 0, 1}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}};
    int i = 0;
    for (const Setting& st : settings) {
        SCOPED_TRACE(testing::Message() << "client " << i << " parity " << st.parity << " stop "
                                        << st.stop << " check " << st.check);
        const std::string profile = dir + "/p" + std::to_string(i) + ".ini";
        const std::string out = dir + "/out" + std::to_string(i++);
        const std::string ini = "[RS-232]\nParityType=" + std::to_string(st.parity) +
                                "\nNumStopBits=" + std::to_string(st.stop) +
                                "\nbParityCheck=" + std::to_string(st.check) + "\n";
        const int fd = open(profile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_EQ(write(fd, ini.data(), ini.size()), ssize_t(ini.size()));
        close(fd);
        chmod(profile.c_str(), 0666);
        const pid_t ctl = StartCtl(
            {"--profile", profile, "--port", path, "monitor", "--tick-ms", "50"}, out, asUser);
        ASSERT_GT(ctl, 0);
        std::string text;
        // Waits up to 1000 * 10 ms = 10 s, plus reading time, and stops at the first tick.
        for (int w = 0; w < 1000 && text.find("TICK") == std::string::npos; ++w) {
            usleep(10000);
            text = ReadAll(out);
        }
        kill(ctl, SIGKILL);
        waitpid(ctl, nullptr, 0);
        // The space after the number keeps "TICK 10" from matching.
        EXPECT_NE(text.find("TICK 1 "), std::string::npos) << text;
        // The simulator notices the client is gone; give it a moment.
        usleep(100000);
    }
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Each command line must end the program by itself. One that was accepted would keep it serving,
// and Wait would return -1 instead of 2.
TEST(SimPty, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> bad = {{"--bogus"},
                                                       {"--speed", "0"},
                                                       {"--speed", "x"},
                                                       {"--start", "warm"},
                                                       {"--faults", "late@p=3"},
                                                       {"--abv", "120"},
                                                       {"--sim-holdup", "-2"},
                                                       {"--sim-mains-step", "x"},
                                                       {"extra"}};
    for (const auto& args : bad) {
        Sim sim(args);
        EXPECT_EQ(sim.Wait(), 2) << args[0];
    }
}

}  // namespace
