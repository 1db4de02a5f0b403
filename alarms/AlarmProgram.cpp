#include "alarms/AlarmProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings/CNumber.h"

extern char** environ;

AlarmProgram::AlarmProgram(std::string program, std::function<void(const std::string&)> say,
                           std::chrono::milliseconds timeLimit)
    : program_(std::move(program)),
      say_(std::move(say)),
      timeLimit_(timeLimit),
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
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
    if (rc != 0) {
        SayOnce(bSaidMissing_, program_ + ": cannot run it: " + std::strerror(rc));
        return;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        std::unique_lock<std::mutex> lock(mutex_);
        const bool abort = bAbort_;
        if (abort || std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (!abort)
                SayOnce(bSaidKilled_,
                        CFormat("%s: still running after %d s; killed", program_.c_str(),
                                static_cast<int>(timeLimit_.count() / 1000)));
            return;
        }
        cv_.wait_for(lock, std::chrono::milliseconds(20));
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
