#pragma once
// A Mosquitto broker of the benchmark's own on a free 127.0.0.1 port, for the benchmarks that
// publish to a real one.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/LoopbackPort.h"

extern char** environ;

// Ended with the object.
class MqttBroker {
public:
    MqttBroker() : port_(FreeLoopbackPort()) {
        const std::string conf = "/tmp/kr52-bench-mqtt-" + std::to_string(getpid()) + ".conf";
        std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n";
        const char* exe = "/usr/sbin/mosquitto";
        char* argv[] = {const_cast<char*>(exe), const_cast<char*>("-c"),
                        const_cast<char*>(conf.c_str()), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, exe, &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        unlink(conf.c_str());
    }
    ~MqttBroker() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0; }
    int Port() const { return port_; }

private:
    int port_;
    pid_t pid_ = -1;
};
