#include "alarms/AlarmProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings/CNumber.h"

extern char** environ;

AlarmProgram::AlarmProgram(std::string program, std::function<void(const std::string&)> say,
                           std::chrono::milliseconds timeLimit,
                           std::function<void(const std::string&)> output)
    : program_(std::move(program)),
      say_(std::move(say)),
      timeLimit_(timeLimit),
      output_(std::move(output)),
      thread_([this] { Run(); }) {}

AlarmProgram::~AlarmProgram() { Finish(std::chrono::milliseconds(0)); }

std::vector<std::string> AlarmProgram::Arguments(const AlarmEvent& e) const {
    return {program_, AlarmEventName(e.Event), AlarmKindName(e.Kind), e.Text};
}

void AlarmProgram::OnAlarmEvent(const AlarmEvent& event) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (bAbort_) return;
    if (queue_.size() >= kQueueLimit) {
        ++iDropped_;
        if (!bSaidFull_) {
            bSaidFull_ = true;
            lock.unlock();
            if (say_) say_(program_ + ": too many events waiting; the newest are not passed on");
        }
        return;
    }
    queue_.push_back(Arguments(event));
    cv_.notify_all();
}

void AlarmProgram::Finish(std::chrono::milliseconds maxWait, const std::function<bool()>& stop) {
    std::size_t left = 0, dropped = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return;
        const auto until = std::chrono::steady_clock::now() + maxWait;
        while ((!queue_.empty() || bBusy_) && std::chrono::steady_clock::now() < until &&
               !(stop && stop()))
            cv_.wait_for(lock, std::chrono::milliseconds(50));
        left = queue_.size() + (bBusy_ ? 1 : 0);
        dropped = iDropped_;
        queue_.clear();
        bAbort_ = true;
        cv_.notify_all();
    }
    thread_.join();
    if ((left > 0 || dropped > 0) && say_)
        say_(CFormat("%s: %d alarm events not passed on", program_.c_str(),
                     static_cast<int>(left + dropped)));
}

void AlarmProgram::SayOnce(bool& said, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (said) return;
        said = true;
    }
    if (say_) say_(text);
}

void AlarmProgram::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return bAbort_ || !queue_.empty(); });
        if (bAbort_) return;
        std::vector<std::string> args = std::move(queue_.front());
        queue_.pop_front();
        bBusy_ = true;
        lock.unlock();
        RunOne(args);
        lock.lock();
        bBusy_ = false;
        cv_.notify_all();
    }
}

void AlarmProgram::RunOne(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The program's output, when we forward it: read here, so it never waits for our stderr.
    int outPipe[2] = {-1, -1};
    if (output_ && pipe2(outPipe, O_CLOEXEC) != 0) outPipe[0] = outPipe[1] = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outPipe[1] >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 2);
    } else {
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    // Nothing else of ours: not the broker's socket, the serial port, the log or a pipe, whether
    // or not whoever opened it asked for close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group (killed as a whole; a Ctrl-C of ours does not cut short the message
    // of our last event), the signals we ignore or block back to normal.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // A name without a slash is looked up in PATH, as a shell would, but no shell runs.
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (outPipe[1] >= 0) close(outPipe[1]);
    struct ClosePipe {
        int& fd;
        ~ClosePipe() {
            if (fd >= 0) close(fd);
        }
    } closePipe{outPipe[0]};
    if (rc != 0) {
        SayOnce(bSaidMissing_, program_ + ": cannot run it: " + std::strerror(rc));
        return;
    }
    if (outPipe[0] >= 0) fcntl(outPipe[0], F_SETFL, fcntl(outPipe[0], F_GETFL) | O_NONBLOCK);
    std::string partial;
    // Whatever the pipe holds now, passed on in whole lines; `end` also the rest.
    auto forward = [&](bool end) {
        if (outPipe[0] < 0) return;
        char buf[4096];
        ssize_t n;
        while ((n = read(outPipe[0], buf, sizeof buf)) > 0) {
            partial.append(buf, static_cast<std::size_t>(n));
            std::size_t nl = partial.rfind('\n');
            if (nl != std::string::npos) {
                output_(partial.substr(0, nl + 1));
                partial.erase(0, nl + 1);
            } else if (partial.size() >= sizeof buf) {
                output_(partial);
                partial.clear();
            }
        }
        if (n == 0) {  // every writer has gone
            close(outPipe[0]);
            outPipe[0] = -1;
        }
        if (end && !partial.empty()) {
            output_(partial + "\n");
            partial.clear();
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
    int status = 0;
    for (;;) {
        forward(false);
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            forward(true);  // what it wrote before it ended (a child of its own may go on)
            break;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        const bool abort = bAbort_;
        if (abort || std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            forward(true);
            if (!abort)
                SayOnce(bSaidKilled_,
                        CFormat("%s: still running after %d s; killed", program_.c_str(),
                                static_cast<int>(timeLimit_.count() / 1000)));
            return;
        }
        if (outPipe[0] >= 0) {
            // Woken by output as much as by the time: a program that writes much is read as fast.
            lock.unlock();
            pollfd p{outPipe[0], POLLIN, 0};
            poll(&p, 1, 20);
        } else {
            cv_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        SayOnce(bSaidMissing_, program_ + ": cannot run it (exit status 127)");
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        SayOnce(bSaidFailed_,
                CFormat("%s: failed with exit status %d", program_.c_str(), WEXITSTATUS(status)));
    else if (WIFSIGNALED(status))
        SayOnce(bSaidFailed_,
                CFormat("%s: ended by signal %d", program_.c_str(), WTERMSIG(status)));
}
