#pragma once
// The signals that stop a run the safe way (the loops switched off and confirmed) instead of
// ending the process with a heater on: every asynchronous signal whose default action ends the
// process. The fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are not
// among them: a process in that state cannot be trusted to go on. SIGXFSZ is ignored instead (an
// oversized write then fails with EFBIG and is a lost write like any other), SIGPIPE too (a
// closed pipe is lost output). SIGKILL and SIGSTOP cannot be caught.
#include <csignal>
#include <vector>

inline std::vector<int> StopSignalNumbers() {
    std::vector<int> s = {SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                          SIGTERM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU};
#ifdef SIGSTKFLT
    s.push_back(SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) s.push_back(sig);
    return s;
}

// Installs `handler` for each signal of the set not already ignored (a run under nohup keeps
// SIGHUP ignored), and SIG_IGN for SIGXFSZ and SIGPIPE; `old` keeps what was there, by signal
// number, for RestoreSignals.
struct SavedSignals {
    std::vector<int> numbers;
    std::vector<struct sigaction> actions;
};

inline void InstallStopSignals(void (*handler)(int), int flags, SavedSignals& old) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    auto set = [&old](int sig, const struct sigaction& to, bool keepIgnored) {
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) != 0) return;
        if (keepIgnored && was.sa_handler == SIG_IGN) return;
        if (sigaction(sig, &to, nullptr) != 0) return;
        old.numbers.push_back(sig);
        old.actions.push_back(was);
    };
    for (int sig : StopSignalNumbers()) set(sig, sa, true);
    set(SIGXFSZ, ign, false);
    set(SIGPIPE, ign, false);
}

inline void RestoreSignals(SavedSignals& old) {
    for (std::size_t i = old.numbers.size(); i-- > 0;)
        sigaction(old.numbers[i], &old.actions[i], nullptr);
    old.numbers.clear();
    old.actions.clear();
}

// While a loop is on, the process is not to be suspended (a stop would leave the heater on with
// no regulation): SIGTSTP goes to `handler`, SIGTTIN and SIGTTOU are ignored (a background run
// then writes to its terminal and reads nothing from it). Signals ignored before stay so; `old`
// keeps what was there, for RestoreSignals.
inline void InstallSuspendHold(void (*handler)(int), SavedSignals& old) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
        if (sigaction(sig, sig == SIGTSTP ? &sa : &ign, nullptr) != 0) continue;
        old.numbers.push_back(sig);
        old.actions.push_back(was);
    }
}
