/*
 * Spawns a real Mosquitto process for a test and records what one MQTT client receives from it.
 * The broker object writes its configuration, starts the process and polls the port until a
 * connection succeeds; killing and starting it again reuses the same port and file. The client
 * runs libmosquitto's network thread, whose callbacks fill counters and a message list under one
 * mutex and wake waiting tests. Tests normally wait for the subscriptions, publish, then wait on a
 * predicate built by the helpers at the end.
 */
#pragma once
// A Mosquitto broker of the test's own on 127.0.0.1 at a free port, and a subscriber that keeps
// every message it receives. Waits are bounded guards against a hung broker, not measures.
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackPort.h"

// POSIX leaves this declaration to the program; it hands the test's own environment to the broker.
extern char** environ;

namespace broker_test {

inline int FreePort() { return FreeLoopbackPort(); }

inline bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

class TestBroker {
public:
    // `extraConfig`: more lines of mosquitto.conf (e.g. a password file); `port` 0: a free one.
    TestBroker(const std::string& dir, const std::string& extraConfig = "allow_anonymous true\n",
               int port = 0)
        : conf_(dir + "/mosquitto.conf"),
          log_(dir + "/mosquitto.log"),
          port_(port ? port : FreePort()) {
        // Run as root, the broker would drop to its own user, who cannot read the test's files.
        const passwd* me = getpwuid(geteuid());
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before Start() launches the broker.
        std::ofstream(conf_) << "user " << (me ? me->pw_name : "mosquitto") << "\nlistener "
                             << port_ << " 127.0.0.1\n"
                             << extraConfig;
        Start();
    }
    ~TestBroker() { Kill(); }

    int Port() const { return port_; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

    // Overwrites pid_, so a restart calls Kill() first. After a timeout pid_ stays set, and Kill()
    // still ends the process.
    bool Start() {
        std::vector<char*> argv = {const_cast<char*>(MOSQUITTO_PATH), const_cast<char*>("-c"),
                                   const_cast<char*>(conf_.c_str()), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // O_APPEND keeps the log of earlier runs across a restart.
        posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Must follow the open: stderr is duplicated from the stdout that already points at the
        // log.
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const int rc = posix_spawn(&pid_, MOSQUITTO_PATH, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        for (int i = 0; i < 200; ++i) {  // up to 10 s
            if (Accepts(port_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        // Reaps the child, so no zombie stays and its listening socket is gone before a restart
        // binds the same port.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Tells whether a process was spawned and not yet killed here; it does not ask the system.
    bool Running() const { return pid_ > 0; }

private:
    std::string conf_, log_;
    int port_;
    pid_t pid_ = -1;
};

struct Received {
    std::string topic, payload;
    // By the MQTT standard, set on a stored message delivered because of a new subscription.
    bool retain = false;
};

class Subscriber {
public:
    Subscriber(int port, const std::vector<std::string>& topics) : topics_(topics) {
        mosquitto_lib_init();
        // A null id makes the library generate one, which it permits only with a clean session
        // (true). `this` comes back to the callbacks as `self`.
        m_ = mosquitto_new(nullptr, true, this);
        mosquitto_reconnect_delay_set(m_, 1, 1, false);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
            if (rc != 0) return;
            auto* s = static_cast<Subscriber*>(self);
            // A clean session loses its subscriptions on disconnect, so they are requested on each
            // successful connection.
            for (const auto& t : s->topics_) mosquitto_subscribe(m, nullptr, t.c_str(), 1);
            std::lock_guard<std::mutex> lock(s->mutex_);
            ++s->connections_;
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard<std::mutex> lock(s->mutex_);
            ++s->subscribed_;
            s->cv_.notify_all();
        });
        mosquitto_message_callback_set(
            m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
                auto* s = static_cast<Subscriber*>(self);
                std::lock_guard<std::mutex> lock(s->mutex_);
                // Copies topic and payload, since the library frees the message after the callback
                // returns.
                s->messages_.push_back({msg->topic,
                                        std::string(static_cast<const char*>(msg->payload),
                                                    static_cast<std::size_t>(msg->payloadlen)),
                                        msg->retain});
                s->cv_.notify_all();
            });
        mosquitto_connect(m_, "127.0.0.1", port, 30);
        // Started last, so the callbacks are in place before the network thread can run them.
        mosquitto_loop_start(m_);
    }
    ~Subscriber() {
        // Disconnecting lets the unforced stop join the network thread; after that no callback can
        // touch this object, and the handle can be freed.
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, false);
        mosquitto_destroy(m_);
    }

    // Waits until every topic is subscribed (after a reconnection, again).
    bool WaitSubscribed(int seconds = 20) {
        std::unique_lock<std::mutex> lock(mutex_);
        const int want = static_cast<int>(topics_.size());
        // Both counts are running totals: with 2 topics and one reconnection, 2 * 2 = 4
        // acknowledgements are needed. The second condition keeps 0 >= 0 from passing before the
        // first connection; with no topics the wait times out.
        return cv_.wait_for(lock, std::chrono::seconds(seconds),
                            [&] { return subscribed_ >= want * connections_ && subscribed_ > 0; });
    }
    bool Publish(const std::string& topic, const std::string& payload, bool retain) {
        // Sent at QoS 1. Success means the library accepted the message, not that the broker has
        // it.
        return mosquitto_publish(m_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), 1, retain) == MOSQ_ERR_SUCCESS;
    }
    // Waits until `pred` holds for the messages so far; bounded.
    bool WaitFor(const std::function<bool(const std::vector<Received>&)>& pred, int seconds = 30) {
        std::unique_lock<std::mutex> lock(mutex_);
        // `pred` runs with mutex_ held, so it must not call Messages() or On(), which would lock
        // it again.
        return cv_.wait_for(lock, std::chrono::seconds(seconds), [&] { return pred(messages_); });
    }
    std::vector<Received> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::vector<Received> On(const std::string& topic) {
        std::vector<Received> out;
        for (auto& m : Messages())
            if (m.topic == topic) out.push_back(m);
        return out;
    }

private:
    std::vector<std::string> topics_;
    mosquitto* m_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Received> messages_;
    int subscribed_ = 0, connections_ = 0;
};

// Captures copies, so the predicate may outlive its arguments. `from` skips earlier messages: with
// 3 received and `from` 3, only a fourth or later one can match.
inline std::function<bool(const std::vector<Received>&)> Has(const std::string& topic,
                                                             const std::string& payload,
                                                             std::size_t from = 0) {
    return [=](const std::vector<Received>& ms) {
        for (std::size_t i = from; i < ms.size(); ++i)
            if (ms[i].topic == topic && ms[i].payload == payload) return true;
        return false;
    };
}

// Holds for at least `n` messages on the topic, whatever their payload, so extra deliveries still
// pass and `n` 0 holds at once.
inline std::function<bool(const std::vector<Received>&)> Count(const std::string& topic,
                                                               std::size_t n) {
    return [=](const std::vector<Received>& ms) {
        std::size_t k = 0;
        for (const auto& m : ms) k += m.topic == topic;
        return k >= n;
    };
}

}  // namespace broker_test
