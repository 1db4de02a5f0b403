#pragma once
// Runs a user's program at each alarm event with the arguments EVENT KIND TEXT ("ALARM",
// "TDef", "Тдеф 78.75 >= 78.60"): no shell, its own process group, stdin from /dev/null, no
// descriptor of ours but 0, 1 and 2, its stdout and stderr to our stderr — or, with an `output`
// callback, through a pipe that the runner reads, so that a program that writes much never waits
// for a blocked stderr of ours. One program at a time on a thread of its own, so no tick
// waits; events that come meanwhile wait in a bounded queue, in order. A program still running
// after the time limit is killed (with its process group). Failures are said once each.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarms/AlarmEvent.h"

class AlarmProgram : public AlarmListener {
public:
    static constexpr std::size_t kQueueLimit = 64;

    // `say` gets each message (without a line end); it is called from the runner's thread.
    // `output`, when given, gets the program's output in whole lines (a line longer than 4 KiB
    // in pieces), on the runner's thread.
    AlarmProgram(std::string program, std::function<void(const std::string&)> say,
                 std::chrono::milliseconds timeLimit = std::chrono::seconds(30),
                 std::function<void(const std::string&)> output = {});
    // Finish with no wait: the running program is killed, the queue dropped.
    ~AlarmProgram() override;

    void OnAlarmEvent(const AlarmEvent& event) override;

    // Waits until every queued event has been passed on, at most `maxWait` or until `stop`
    // (polled) says so; then kills what still runs and drops the rest, saying how many.
    void Finish(std::chrono::milliseconds maxWait, const std::function<bool()>& stop = {});

    // The argument vector for one event: program, EVENT, KIND, TEXT.
    std::vector<std::string> Arguments(const AlarmEvent& event) const;

private:
    void Run();
    // Spawns and waits for one program; false when it could not be started.
    void RunOne(const std::vector<std::string>& args);
    void SayOnce(bool& said, const std::string& text);

    std::string program_;
    std::function<void(const std::string&)> say_;
    std::chrono::milliseconds timeLimit_;
    std::function<void(const std::string&)> output_;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::vector<std::string>> queue_;
    bool bBusy_ = false;   // a program is running
    bool bAbort_ = false;  // kill what runs, take nothing more
    std::size_t iDropped_ = 0;
    bool bSaidMissing_ = false, bSaidFailed_ = false, bSaidKilled_ = false, bSaidFull_ = false;
    std::thread thread_;
};
