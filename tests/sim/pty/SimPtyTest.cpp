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
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sim {
    pid_t pid = -1;
    int out = -1;  // its stdout

    explicit Sim(std::vector<std::string> args) {
        int pipeFd[2];
        if (pipe(pipeFd) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(pipeFd[1], 1);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);
            close(pipeFd[0]);
            std::vector<char*> argv{const_cast<char*>(KR52_SIM_EXE)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KR52_SIM_EXE, argv.data());
            _exit(127);
        }
        close(pipeFd[1]);
        out = pipeFd[0];
    }
    ~Sim() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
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
    int Wait(int timeoutMs = 5000) {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
};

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
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);

    const int fd = OpenRaw(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Transact(fd, {0x86, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C, 0xA7}, 2),
              (Bytes{0x80, 0x7F}));
    EXPECT_EQ(Transact(fd, {0x20, 0xDF}, 8),
              (Bytes{0x26, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C, 0x07}));
    EXPECT_EQ(Transact(fd, {0x20, 0xDE}, 8), Bytes{});  // bad checksum: silence, then resync
    EXPECT_EQ(Transact(fd, {0xA0, 0x5F}, 2), (Bytes{0xA0, 0x5F}));
    close(fd);

    kill(sim.pid, SIGTERM);
    EXPECT_EQ(sim.Wait(), 0);
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the server";
}

TEST(SimPty, LoopbackEchoes) {
    Sim sim({"--quiet", "--loopback", "--baud", "0"});
    const int fd = OpenRaw(sim.FirstLine());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Transact(fd, {0x55, 0xAA, 0x00}, 3), (Bytes{0x55, 0xAA, 0x00}));
    close(fd);
    kill(sim.pid, SIGINT);
    EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimPty, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> bad = {{"--bogus"},
                                                       {"--speed", "0"},
                                                       {"--speed", "x"},
                                                       {"--start", "warm"},
                                                       {"--faults", "late@p=3"},
                                                       {"--abv", "120"},
                                                       {"extra"}};
    for (const auto& args : bad) {
        Sim sim(args);
        EXPECT_EQ(sim.Wait(), 2) << args[0];
    }
}

}  // namespace
