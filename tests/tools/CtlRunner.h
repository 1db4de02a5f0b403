#pragma once
// Helpers of the kr52ctl end-to-end tests: a program started with stdout and stderr in files,
// waited for, and what it left read back. POSIX, header-only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace ctl_test {

struct Result {
    int status = -1;
    std::string out, err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Starts argv with stdout to `out` and stderr to `err`; returns the process id, or -1.
inline pid_t SpawnTo(const std::vector<std::string>& argv, const std::string& out,
                     const std::string& err) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The exit status of `pid` once it has ended, or -1 when it did not exit.
inline int WaitStatus(pid_t pid) {
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

// Runs argv to its end and reads back both files.
inline Result RunTo(const std::vector<std::string>& argv, const std::string& out,
                    const std::string& err) {
    Result r;
    const pid_t pid = SpawnTo(argv, out, err);
    if (pid < 0) return r;
    r.status = WaitStatus(pid);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

// kr52ctl --profile PROFILE ARGS.
inline std::vector<std::string> CtlArgv(const std::string& profile,
                                        const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KR52CTL_PATH, "--profile", profile};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace ctl_test
