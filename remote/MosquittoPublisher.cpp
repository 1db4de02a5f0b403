#include "remote/MosquittoPublisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

std::once_flag gLibInit;

const int kKeepAliveS = 30;

std::string Where(const MqttEndpoint& e) { return MqttWhere(e); }

std::string ErrorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

}  // namespace

MosquittoPublisher::MosquittoPublisher(Config config)
    : config_(std::move(config)), queue_(config_.iMaxEvents) {}

MosquittoPublisher::~MosquittoPublisher() { Stop(); }

bool MosquittoPublisher::Start(std::string& error) {
    if (bStarted_) return true;
    std::call_once(gLibInit, [] { mosquitto_lib_init(); });
    mosq_ =
        mosquitto_new(config_.ClientId.empty() ? nullptr : config_.ClientId.c_str(), true, this);
    if (!mosq_) {
        error = "MQTT: cannot create the client";
        return false;
    }
    auto fail = [&](const std::string& what, int rc) {
        error = "MQTT: " + what + ": " + ErrorText(rc);
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        return false;
    };
    int rc = mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (rc != MOSQ_ERR_SUCCESS) return fail("protocol", rc);
    if (!config_.Endpoint.User.empty()) {
        rc = mosquitto_username_pw_set(
            mosq_, config_.Endpoint.User.c_str(),
            config_.Password.empty() ? nullptr : config_.Password.c_str());
        // The library keeps its own copy; ours goes.
        std::fill(config_.Password.begin(), config_.Password.end(), '\0');
        config_.Password.clear();
        if (rc != MOSQ_ERR_SUCCESS) return fail("user", rc);
    }
    if (config_.Endpoint.bTls) {
        // The server's certificate and host name are always verified.
        const char* caFile = config_.CaFile.empty() ? nullptr : config_.CaFile.c_str();
        const char* caPath = caFile ? nullptr : "/etc/ssl/certs";
        rc = mosquitto_tls_set(mosq_, caFile, caPath, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return fail("TLS certificate authority", rc);
        rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return fail("TLS", rc);
        rc = mosquitto_tls_insecure_set(mosq_, false);
        if (rc != MOSQ_ERR_SUCCESS) return fail("TLS", rc);
    }
    if (!config_.Will.Topic.empty()) {
        const MqttMessage& w = config_.Will;
        rc = mosquitto_will_set(mosq_, w.Topic.c_str(), static_cast<int>(w.Payload.size()),
                                w.Payload.data(), w.iQos, w.bRetain);
        if (rc != MOSQ_ERR_SUCCESS) return fail("last will", rc);
    }
    // Our own threads run the library's loop and publish.
    rc = mosquitto_threaded_set(mosq_, true);
    if (rc != MOSQ_ERR_SUCCESS) return fail("threads", rc);
    mosquitto_connect_callback_set(mosq_, &MosquittoPublisher::OnConnectCb);
    mosquitto_disconnect_callback_set(mosq_, &MosquittoPublisher::OnDisconnectCb);
    mosquitto_message_callback_set(mosq_, &MosquittoPublisher::OnMessageCb);
    mosquitto_publish_callback_set(mosq_, &MosquittoPublisher::OnPublishCb);
    mosquitto_log_callback_set(mosq_, &MosquittoPublisher::OnLogCb);
    bStarted_ = true;
    net_ = std::thread([this] { NetLoop(); });
    sender_ = std::thread([this] { SenderLoop(); });
    return true;
}

void MosquittoPublisher::NetLoop() {
    using Clock = std::chrono::steady_clock;
    // The library's loop returns at least this often, so that a silent broker and Stop are seen.
    const int kLoopMs = 100;
    int delayMs = config_.iFirstDelayMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (bStop_ || bNetStop_) return;
            refusal_.clear();
            tlsError_.clear();
        }
        // The host name is looked up here, never on the cycle's thread.
        int rc = mosquitto_connect_async(mosq_, config_.Endpoint.Host.c_str(),
                                         config_.Endpoint.iPort, kKeepAliveS);
        bool wasConnected = false, timedOut = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            const auto deadline = Clock::now() + std::chrono::milliseconds(config_.iHandshakeMs);
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (bNetStop_) return;
                    wasConnected = wasConnected || bConnected_;
                }
                rc = mosquitto_loop(mosq_, kLoopMs, 1);
                if (rc != MOSQ_ERR_SUCCESS) break;
                std::lock_guard<std::mutex> lock(mutex_);
                if (!bConnected_ && !wasConnected && Clock::now() >= deadline) {
                    timedOut = true;
                    break;
                }
            }
        }
        bool stopping = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wasConnected = wasConnected || bConnected_;
            bConnected_ = false;
            stopping = bStop_ || bNetStop_;
        }
        cv_.notify_all();
        if (stopping) return;
        SetState(false, FailureText(rc, wasConnected, timedOut));
        // After a lost connection the retries start again at a second.
        if (wasConnected) delayMs = 1000;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(delayMs),
                         [this] { return bStop_ || bNetStop_; });
            if (bStop_ || bNetStop_) return;
        }
        delayMs = std::min(delayMs * 2, config_.iMaxDelayS * 1000);
    }
}

std::string MosquittoPublisher::FailureText(int rc, bool wasConnected, bool timedOut) {
    const std::string where = Where(config_.Endpoint);
    std::string refusal, tls;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refusal = refusal_;
        tls = tlsError_;
    }
    if (!refusal.empty()) return refusal;
    if (timedOut)
        return where + " not answering: no reply to the connection within " +
               std::to_string((config_.iHandshakeMs + 999) / 1000) + " s";
    if (!wasConnected && config_.Endpoint.bTls && (rc == MOSQ_ERR_TLS || !tls.empty())) {
        // A server that does not speak TLS ends the handshake or answers something else.
        const bool plain = tls.find("eof") != std::string::npos ||
                           tls.find("wrong version number") != std::string::npos;
        return "TLS failure with " + where + ": " + (tls.empty() ? ErrorText(rc) : tls) +
               (plain ? " (is it a TLS port?)" : "");
    }
    return (wasConnected ? "disconnected from " : "cannot connect to ") + where + ": " +
           ErrorText(rc);
}

void MosquittoPublisher::SenderLoop() {
    for (;;) {
        std::vector<MqttMessage> batch;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            bSenderIdle_ = true;
            cv_.wait_for(lock, std::chrono::seconds(1), [this] {
                return bStop_ || (bConnected_ && (bBirthDue_ || !queue_.Empty()));
            });
            bSenderIdle_ = false;
            // A clean end first sends what waits, while there is a connection to send it on.
            stopping = bStop_;
            if (stopping && !bConnected_) return;
            if (!bConnected_) continue;
            if (bBirthDue_) {
                bBirthDue_ = false;
                if (!config_.Online.Topic.empty()) batch.push_back(config_.Online);
                batch.insert(batch.end(), config_.Birth.begin(), config_.Birth.end());
            }
            const long long dropped = queue_.TakeDropped();
            if (dropped > 0 && config_.DroppedNotice)
                batch.push_back(config_.DroppedNotice(dropped));
            MqttMessage m;
            while ((stopping || batch.size() < 64) && queue_.Pop(m)) batch.push_back(std::move(m));
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (SendOne(batch[i])) continue;
            // Not sent (the connection went): the queued ones go back, in order.
            std::lock_guard<std::mutex> lock(mutex_);
            for (std::size_t j = batch.size(); j-- > i;) queue_.PushFront(std::move(batch[j]));
            break;
        }
        if (stopping) return;
    }
}

bool MosquittoPublisher::SendOne(const MqttMessage& m) {
    int mid = 0;
    const std::string payload = m.Text();
    const int rc = mosquitto_publish(mosq_, &mid, m.Topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), m.iQos, m.bRetain);
    if (rc != MOSQ_ERR_SUCCESS) return false;
    sent_.fetch_add(1);
    return true;
}

void MosquittoPublisher::Publish(const MqttMessage& message) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bStop_) return;
        queue_.Push(message);
        // Unconnected, the sender has nothing to do (the connection wakes it); busy, it looks at
        // the queue again before it waits.
        wake = bConnected_ && bSenderIdle_;
    }
    if (wake) cv_.notify_one();
}

bool MosquittoPublisher::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bConnected_;
}

void MosquittoPublisher::SetState(bool connected, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A failure is said once while it stays the same; another reason is said again.
        if (bStateKnown_ && bStateReported_ == connected && (connected || stateText_ == text))
            return;
        bStateKnown_ = true;
        bStateReported_ = connected;
        stateText_ = text;
    }
    if (config_.OnState) config_.OnState(connected, text);
}

void MosquittoPublisher::Stop() {
    if (!bStarted_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bStop_ = true;
    }
    cv_.notify_all();
    // The sender first sends what waits, while there is a connection to send it on.
    if (sender_.joinable()) sender_.join();
    if (Connected()) {
        if (!config_.Will.Topic.empty()) {
            // The clean end says offline itself; the broker keeps the will for an unclean one.
            const MqttMessage& w = config_.Will;
            int mid = -1;
            if (mosquitto_publish(mosq_, &mid, w.Topic.c_str(), static_cast<int>(w.Payload.size()),
                                  w.Payload.data(), 1, w.bRetain) == MOSQ_ERR_SUCCESS) {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait_for(lock, std::chrono::seconds(1),
                             [&] { return iLastPublishedMid_ == mid || !bConnected_; });
            }
        }
        // The network loop sends the DISCONNECT; bounded whatever the broker does.
        mosquitto_disconnect(mosq_);
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(1), [&] { return !bConnected_; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bNetStop_ = true;
    }
    cv_.notify_all();
    if (net_.joinable()) net_.join();
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    bStarted_ = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bConnected_ = false;
    }
}

void MosquittoPublisher::OnConnectCb(mosquitto* m, void* self, int rc) {
    auto* p = static_cast<MosquittoPublisher*>(self);
    if (rc != 0) {
        // Said by the network loop when the attempt has ended.
        std::lock_guard<std::mutex> lock(p->mutex_);
        p->refusal_ =
            "refused by " + Where(p->config_.Endpoint) + ": " + mosquitto_connack_string(rc);
        return;
    }
    for (const std::string& topic : p->config_.Subscribe)
        mosquitto_subscribe(m, nullptr, topic.c_str(), 1);
    {
        std::lock_guard<std::mutex> lock(p->mutex_);
        p->bConnected_ = true;
        p->bBirthDue_ = true;
    }
    p->cv_.notify_all();
    p->SetState(true, "connected to " + Where(p->config_.Endpoint));
}

// Said by the network loop, which sees every way a connection ends.
void MosquittoPublisher::OnDisconnectCb(mosquitto*, void* self, int) {
    auto* p = static_cast<MosquittoPublisher*>(self);
    {
        std::lock_guard<std::mutex> lock(p->mutex_);
        p->bConnected_ = false;
    }
    p->cv_.notify_all();
}

void MosquittoPublisher::OnMessageCb(mosquitto*, void* self, const mosquitto_message* msg) {
    auto* p = static_cast<MosquittoPublisher*>(self);
    if (!p->config_.OnMessage || !msg || !msg->topic) return;
    const std::string payload(static_cast<const char*>(msg->payload),
                              msg->payload ? static_cast<std::size_t>(msg->payloadlen) : 0);
    p->config_.OnMessage(msg->topic, payload, msg->retain);
}

void MosquittoPublisher::OnPublishCb(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MosquittoPublisher*>(self);
    {
        std::lock_guard<std::mutex> lock(p->mutex_);
        p->iLastPublishedMid_ = mid;
    }
    p->cv_.notify_all();
}

// The TLS library's errors reach us only as log lines ("OpenSSL Error[0]: error:0A000086:SSL
// routines::certificate verify failed"): the first one's reason is the attempt's.
void MosquittoPublisher::OnLogCb(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || !text) return;
    const std::string line = text;
    if (line.rfind("OpenSSL Error", 0) != 0) return;
    const std::size_t colon = line.rfind(':');
    std::string reason = colon == std::string::npos ? line : line.substr(colon + 1);
    while (!reason.empty() && reason.front() == ' ') reason.erase(reason.begin());
    auto* p = static_cast<MosquittoPublisher*>(self);
    std::lock_guard<std::mutex> lock(p->mutex_);
    if (p->tlsError_.empty()) p->tlsError_ = reason.empty() ? line : reason;
}
