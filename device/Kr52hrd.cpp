/*
 * Runs each device command as one request and one reply. A public operation builds its frame,
 * holds lock_ through Transact, and a read decodes the payload only after Transact returns 1.
 * Transact empties the line, writes, reads exactly the expected number of bytes, checks them and
 * leaves the outcome in lastError_, which all operations share.
 */
#include "device/Kr52hrd.h"

#include "device/FrameCodec.h"
#include "device/RS232.h"
#include "device/Trace.h"
#include "settings/CNumber.h"

using namespace FrameCodec;

// The per-command values of one transaction. The trace names are the device link's own,
// including the shortened names of two write-failure lines.
struct Kr52hrd::Transaction {
    // Used in the write-failure line; the other failures are traced under name.
    const char* writeName;  // null: no trace lines at all
    const char* name;
    const char* headerText;
    std::uint8_t header;
    // Header, payload and checksum together: 10 for an 8-byte payload, 2 for a bare
    // acknowledgement.
    int replySize;
    // How many more bytes to ask for after a wrong header. They land in the reply buffer, so this
    // must not exceed kMaxFrame.
    int drainSize;
};

Kr52hrd::Kr52hrd(RS232* port, TraceSink* trace) : port_(port), trace_(trace) {}

Kr52hrd::~Kr52hrd() = default;

void Kr52hrd::Emit(const Transaction& t, const char* name, const char* what) {
    if (!trace_ || !t.writeName) return;
    trace_->Trace(std::string("Kr52hrd::") + name + ":" + what + "\n");
}

// The caller must hold lock_, because the discard, the write and the read have to stay together:
// another request in between could take this one's reply.
int Kr52hrd::Transact(const Transaction& t, const std::uint8_t* request, int requestSize,
                      std::uint8_t* payload, int payloadSize) {
    // A reply that came after its read gave up would otherwise be read as this request's answer:
    // a frame of the right header and checksum carrying another moment's (or command's) bytes.
    port_->DiscardInput();
    if (!port_->Write(requestSize, request)) {
        Emit(t, t.writeName, "Error RS Write");
        // RS232::Open leaves no handle behind when it fails, so a missing handle with a stored
        // reason means the port never opened. With a handle still held, the write itself failed.
        if (!port_->HandleHeld() && !port_->LastOpenError.empty())
            lastError_ = port_->OpenFailure();
        else
            lastError_ = "write failed";
        return 0;
    }
    std::uint8_t reply[kMaxFrame] = {};
    // Read succeeds only with all replySize bytes. LastReadCount then separates silence from a
    // partial reply, such as 3 of 10 bytes, whose header is not examined.
    if (!port_->Read(t.replySize, reply)) {
        Emit(t, t.name, "Error RS Read");
        if (port_->LastReadCount == 0)
            lastError_ = "no reply";
        else
            lastError_ = CFormat("short reply (%d of %d bytes)", port_->LastReadCount, t.replySize);
        return 0;
    }
    switch (CheckReply(reply, t.replySize, t.header)) {
        case ReplyCheck::WrongHeader: {
            // Saved now because the drain below reads into the same buffer.
            const std::uint8_t got = reply[0];
            Emit(t, t.name, t.headerText);
            // Drop the rest of a frame that started wrong; the result does not matter.
            port_->Read(t.drainSize, reply);
            lastError_ = CFormat("wrong header 0x%02X (expected 0x%02X)", got, t.header);
            return 0;
        }
        case ReplyCheck::BadChecksum: {
            unsigned sum = 0;
            // Summed again only for the message. A correct frame gives 0xFF; one byte arriving one
            // too low would show 0xFE.
            for (int i = 0; i < t.replySize; ++i) sum += reply[i];
            Emit(t, t.name, "Error CRS");
            lastError_ = CFormat("bad checksum (bytes add up to 0x%02X)", sum & 0xFF);
            return 0;
        }
        case ReplyCheck::Ok:
            break;
    }
    // Skips the header byte. The write commands pass a null payload with size 0, so the loop never
    // touches it.
    for (int i = 0; i < payloadSize; ++i) payload[i] = reply[1 + i];
    lastError_.clear();
    return 1;
}

int Kr52hrd::ReadAdcData(AdcData& data) {
    // Reply header 0x08 is command 0 with 8 payload bytes, hence 10 bytes in all.
    static const Transaction t{"ReadAdcData", "ReadAdcData", "PacketHeader!=0x08", 0x08, 10, 10};
    std::lock_guard<std::mutex> guard(lock_);
    const Frame req = BuildRequest(kReadAdc);
    std::uint8_t p[8];
    if (!Transact(t, req.bytes, req.size, p, 8)) return 0;
    data = DecodeAdc(p);
    return 1;
}

int Kr52hrd::ReadTemperatureData(TemperatureData& data) {
    static const Transaction t{
        "ReadTemperatureData", "ReadTemperatureData", "PacketHeader!=0x18", 0x18, 10, 10};
    std::lock_guard<std::mutex> guard(lock_);
    const Frame req = BuildRequest(kReadTemperature);
    std::uint8_t p[8];
    if (!Transact(t, req.bytes, req.size, p, 8)) return 0;
    data = DecodeTemperature(p);
    return 1;
}

int Kr52hrd::ReadPowerData(PowerData& data) {
    // Header 0x26 is command 2 with 6 payload bytes, so the reply is 8 bytes long.
    static const Transaction t{"ReadPowerData", "ReadPowerData", "PacketHeader!=0x26", 0x26, 8, 6};
    std::lock_guard<std::mutex> guard(lock_);
    const Frame req = BuildRequest(kReadPower);
    std::uint8_t p[6];
    if (!Transact(t, req.bytes, req.size, p, 6)) return 0;
    data = DecodePower(p);
    return 1;
}

int Kr52hrd::WritePowerData(const PowerData& data) {
    // The request carries length 6 in its header (0x86), but the reply carries none: 0x80 and its
    // checksum 0x7F.
    static const Transaction t{"WritePowData", "WritePowerData", "PacketHeader!=0", 0x80, 2, 6};
    std::lock_guard<std::mutex> guard(lock_);
    const Frame req = BuildWritePower(data);
    return Transact(t, req.bytes, req.size, nullptr, 0);
}

int Kr52hrd::WritePowerChanData(int channel, int value) {
    static const Transaction t{
        "WritePowChanData", "WritePowerChanData", "PacketHeader!=0", 0x90, 2, 4};
    std::lock_guard<std::mutex> guard(lock_);
    const Frame req = BuildWritePowerChan(channel, value);
    return Transact(t, req.bytes, req.size, nullptr, 0);
}

int Kr52hrd::SetBeep() {
    // The expected reply is A0 5F, the same two bytes as the request.
    static const Transaction t{"SetBeep", "SetBeep", "PacketHeader!=0", 0xA0, 2, 2};
    std::lock_guard<std::mutex> guard(lock_);
    const Frame req = BuildRequest(kBeep);
    return Transact(t, req.bytes, req.size, nullptr, 0);
}

int Kr52hrd::WriteEepromData(int address, int count, const std::uint8_t* data) {
    // The null writeName silences Emit, so a failure shows only in the result and in LastError.
    static const Transaction t{nullptr, "WriteEepromData", "", 0xC0, 2, 2};
    // BuildWriteEeprom answers such a count with an empty frame; refusing here keeps that frame
    // out of Transact and reports the count itself.
    if (count < 0 || count > 13) {
        lastError_ = CFormat("EEPROM byte count %d outside 0..13", count);
        return 0;
    }
    std::lock_guard<std::mutex> guard(lock_);
    const Frame req = BuildWriteEeprom(address, count, data);
    return Transact(t, req.bytes, req.size, nullptr, 0);
}
