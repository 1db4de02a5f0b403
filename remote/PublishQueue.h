#pragma once
// The messages waiting for the broker, bounded: of a retained topic only the latest value is
// kept; other messages (the events) up to a limit, the oldest dropped and counted when it is
// full. Not locked: its owner holds the lock.
#include <cstddef>
#include <deque>
#include <vector>

#include "remote/Publisher.h"

class PublishQueue {
public:
    explicit PublishQueue(std::size_t maxEvents = 1000) : maxEvents_(maxEvents) {}

    void Push(MqttMessage m);
    // The retained values first, in the order their topics arrived, then the events in order.
    bool Pop(MqttMessage& m);
    // A message that could not be sent goes back in front; a retained one only when no newer
    // value of its topic has arrived meanwhile.
    void PushFront(MqttMessage m);
    bool Empty() const { return retained_.empty() && events_.empty(); }
    std::size_t Events() const { return events_.size(); }
    // The events dropped since the last call.
    long long TakeDropped();

private:
    std::size_t maxEvents_;
    std::vector<MqttMessage> retained_;
    std::deque<MqttMessage> events_;
    long long dropped_ = 0;
};
