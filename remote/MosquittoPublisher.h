#pragma once
// The Publisher over the Mosquitto client library. Every network step (the host name lookup, the
// connection, publishing, reconnecting with a growing delay up to a minute) runs on the library's
// thread and on one sender thread of ours; Publish only puts the message into the bounded queue.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/MqttSettings.h"
#include "remote/PublishQueue.h"
#include "remote/Publisher.h"

struct mosquitto;
struct mosquitto_message;

class MosquittoPublisher : public Publisher {
public:
    struct Config {
        MqttEndpoint Endpoint;
        std::string Password;  // used for the connection only; never written anywhere
        std::string CaFile;  // mqtts: the authority to verify the server with; empty: the system's
        std::string ClientId;
        MqttMessage Will;                    // the last will; also published on a clean end
        MqttMessage Online;                  // published at every connection, first
        std::vector<MqttMessage> Birth;      // then these, at every connection
        std::vector<std::string> Subscribe;  // subscribed at every connection (QoS 1)
        std::size_t iMaxEvents = 1000;
        // Builds the message that tells how many events a full queue dropped.
        std::function<MqttMessage(long long dropped)> DroppedNotice;
        // Both called on a network thread: a message received, and the connection's state once
        // per change (true connected; the text says to where or why not).
        std::function<void(const std::string& topic, const std::string& payload, bool retained)>
            OnMessage;
        std::function<void(bool connected, const std::string& text)> OnState;
        int iMaxDelayS = 60;
        int iFirstDelayMs = 1000;  // before the first retry of the first connection
    };

    explicit MosquittoPublisher(Config config);
    // The clean end (Stop).
    ~MosquittoPublisher() override;

    // Sets the client up and starts connecting in the background. False, with the reason, when
    // the client cannot be set up (e.g. an unreadable certificate file); nothing runs then.
    bool Start(std::string& error);
    // Publishes the will's payload if connected, disconnects and ends both threads; bounded in
    // time whatever the broker does.
    void Stop();

    void Publish(const MqttMessage& message) override;
    bool Connected() const;
    // Messages handed to the library so far.
    unsigned long long Sent() const { return sent_.load(); }

private:
    void SenderLoop();
    bool SendOne(const MqttMessage& m);
    void SetState(bool connected, const std::string& text);
    // Waits up to `ms` unless stopping; true when stopping.
    bool WaitStop(int ms);

    static void OnConnectCb(mosquitto*, void* self, int rc);
    static void OnDisconnectCb(mosquitto*, void* self, int rc);
    static void OnMessageCb(mosquitto*, void* self, const mosquitto_message* msg);
    static void OnPublishCb(mosquitto*, void* self, int mid);

    Config config_;
    mosquitto* mosq_ = nullptr;
    std::thread sender_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    PublishQueue queue_;
    bool bStop_ = false;
    bool bConnected_ = false;
    bool bBirthDue_ = false;
    bool bLoopStarted_ = false;
    bool bSenderIdle_ = false;
    bool bStateKnown_ = false;
    bool bStateReported_ = false;
    int iLastPublishedMid_ = -1;
    bool bStarted_ = false;
    std::atomic<unsigned long long> sent_{0};
};
