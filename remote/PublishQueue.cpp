#include "remote/PublishQueue.h"

#include <algorithm>
#include <utility>

void PublishQueue::Push(MqttMessage m) {
    if (m.bRetain) {
        for (MqttMessage& r : retained_)
            if (r.Topic == m.Topic) {
                r = std::move(m);
                return;
            }
        retained_.push_back(std::move(m));
        return;
    }
    if (maxEvents_ == 0) {
        ++dropped_;
        return;
    }
    if (events_.size() >= maxEvents_) {
        events_.pop_front();
        ++dropped_;
    }
    events_.push_back(std::move(m));
}

bool PublishQueue::Pop(MqttMessage& m) {
    if (!retained_.empty()) {
        m = std::move(retained_.front());
        retained_.erase(retained_.begin());
        return true;
    }
    if (events_.empty()) return false;
    m = std::move(events_.front());
    events_.pop_front();
    return true;
}

void PublishQueue::PushFront(MqttMessage m) {
    if (m.bRetain) {
        const bool newer = std::any_of(retained_.begin(), retained_.end(),
                                       [&](const MqttMessage& r) { return r.Topic == m.Topic; });
        if (!newer) retained_.insert(retained_.begin(), std::move(m));
        return;
    }
    if (events_.size() >= maxEvents_) {
        ++dropped_;  // the bound holds also for what comes back
        return;
    }
    events_.push_front(std::move(m));
}

long long PublishQueue::TakeDropped() { return std::exchange(dropped_, 0); }
