#pragma once
// The far end of a pseudo-terminal, for tests of the real serial driver and of the programs:
// the code under test opens SlaveName() as its serial port; the peer answers on the master side
// from a thread of its own. POSIX only, no Qt.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PtyPeer {
public:
    using Bytes = std::vector<std::uint8_t>;
    // Gets one complete request frame (header, length + 1 more bytes); returns the reply bytes.
    using FrameHandler = std::function<Bytes(const Bytes& request)>;
    // Gets every chunk of bytes as it arrives; returns what to send back.
    using RawHandler = std::function<Bytes(const Bytes& chunk)>;

    // Opens the pair in raw mode; Ok() tells whether that worked.
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool Ok() const { return master_ >= 0; }
    const std::string& SlaveName() const { return slaveName_; }

    // Starts the answering thread; without a call the peer stays silent (but keeps reading).
    void ServeFrames(FrameHandler handler);
    void ServeRaw(RawHandler handler);
    // Echoes every byte, as a loopback plug does.
    void ServeEcho();
    // Stops and joins the thread; the handler is not called afterwards.
    void Stop();
    // Writes bytes to the line now (from the caller's thread).
    bool Send(const Bytes& bytes);
    // Everything received so far.
    Bytes Received() const;

private:
    void Run(RawHandler handler);

    int master_ = -1;
    std::string slaveName_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    Bytes received_;
};
