#pragma once
// What the monitoring side needs of an MQTT client: hand over one message and never wait for the
// network. The Mosquitto adapter implements it; tests record the calls.
#include <functional>
#include <string>

struct MqttMessage {
    std::string Topic;
    std::string Payload;
    int iQos = 0;
    bool bRetain = false;
    // When set, the payload is made by whoever sends the message, off the cycle's thread; it
    // reads only what it captured. Payload is then unused.
    std::function<std::string()> MakePayload = nullptr;

    std::string Text() const { return MakePayload ? MakePayload() : Payload; }
};

class Publisher {
public:
    virtual ~Publisher() = default;
    // Called on the cycle's thread. A retained message replaces an unsent one of the same topic
    // (only the latest value of such a topic matters); the others queue up to a bound.
    virtual void Publish(const MqttMessage& message) = 0;
};
