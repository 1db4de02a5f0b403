#pragma once
// The Publisher over the Mosquitto client library. Every network step (the host name lookup, the
// connection, publishing, reconnecting with a growing delay up to a minute) runs on two threads of
// ours, the network loop and the sender; Publish only puts the message into the bounded queue.
// Every way a connection fails is said (OnState), once while it stays the same: a refusal, a TLS
// failure with the library's reason, a broker that does not answer within iHandshakeMs, a loss.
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
        // A connection not accepted (CONNACK) this long after it began: "not answering".
        int iHandshakeMs = 5000;
        // Connected, the sender looks at its queue by itself this often: a retained value (the
        // state of every tick) is not worth waking a thread on the cycle's time; an event is
        // sent at once.
        int iPollMs = 100;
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
    // Connects, runs the library's loop and reconnects, until Stop.
    void NetLoop();
    // What ended one connection attempt, in words: `rc` the loop's last result.
    std::string FailureText(int rc, bool wasConnected, bool timedOut);
    void SenderLoop();
    bool SendOne(const MqttMessage& m);
    void SetState(bool connected, const std::string& text);

    static void OnConnectCb(mosquitto*, void* self, int rc);
    static void OnDisconnectCb(mosquitto*, void* self, int rc);
    static void OnMessageCb(mosquitto*, void* self, const mosquitto_message* msg);
    static void OnPublishCb(mosquitto*, void* self, int mid);
    static void OnLogCb(mosquitto*, void* self, int level, const char* text);

    Config config_;
    mosquitto* mosq_ = nullptr;
    std::thread net_, sender_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    PublishQueue queue_;
    bool bStop_ = false;     // the sender ends; no further connection is made
    bool bNetStop_ = false;  // the network loop ends
    bool bConnected_ = false;
    bool bBirthDue_ = false;
    bool bSenderIdle_ = false;
    bool bStateKnown_ = false;
    bool bStateReported_ = false;
    std::string stateText_;  // the last state said
    std::string refusal_;    // this attempt: the broker's refusal, in words
    std::string tlsError_;   // this attempt: the TLS library's first error

    int iLastPublishedMid_ = -1;
    bool bStarted_ = false;
    std::atomic<unsigned long long> sent_{0};
};
