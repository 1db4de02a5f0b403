/*
 * Plays the box's end of the wire protocol. Feed gathers bytes until the length in the header's
 * low nibble is reached, and IsValidRequest then decides whether the frame may go on to Execute,
 * which reads or changes the stored state and appends one reply frame. Execute indexes the payload
 * without checks of its own, so validation has to come first.
 */
#include "sim/Responder.h"

#include <cstring>

Kr52Responder::Kr52Responder() {
    std::memset(eeprom, 0xFF, sizeof eeprom);
    eeprom[1] = 50;  // display contrast, %
    eeprom[2] = 80;  // display backlight, %
    // The display powers start from the stored EEPROM values; a later EEPROM write changes only
    // the array, not the power block.
    power.Contrast = eeprom[1];
    power.Backlight = eeprom[2];
}

std::uint8_t Kr52Responder::Checksum(const std::uint8_t* bytes, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) sum += bytes[i];
    // A beep request has the header 0xA0 and no payload, so its checksum is 0xFF - 0xA0 = 0x5F.
    return static_cast<std::uint8_t>(0xFF - (sum & 0xFF));
}

void Kr52Responder::AppendFrame(std::uint8_t header, const std::uint8_t* payload, int length,
                                std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    out.push_back(static_cast<std::uint8_t>((header & 0xF0) | (length & 0x0F)));
    out.insert(out.end(), payload, payload + length);
    out.push_back(Checksum(out.data() + start, length + 1));
}

bool Kr52Responder::IsValidRequest(const std::vector<std::uint8_t>& f) {
    if (f.size() < 2) return false;
    const int length = f[0] & 0x0F;
    if (static_cast<int>(f.size()) != length + 2) return false;
    if (Checksum(f.data(), length + 1) != f.back()) return false;
    switch (f[0] >> 4) {
        case 0x0:  // ReadAdcData
        case 0x1:  // ReadTemperatureData
        case 0x2:  // ReadPowerData
        case 0xA:  // SetBeep
            return length == 0;
        case 0x8:
            return length == 6;  // WritePowerData
        case 0x9:
            return length == 2;  // WritePowerChanData
        case 0xC:
            return length >= 2;  // WriteEepromData: address, then 0..13 bytes
        default:
            return false;
    }
}

bool Kr52Responder::Feed(std::uint8_t byte, double tMs, std::vector<std::uint8_t>& frame) {
    if (tMs - dLastByteMs_ > kGapMs) partial_.clear();
    dLastByteMs_ = tMs;
    partial_.push_back(byte);
    if (static_cast<int>(partial_.size()) < (partial_[0] & 0x0F) + 2) return false;
    // The swap leaves the caller's old bytes in partial_, hence the clear. A rejected frame is
    // consumed too, so the next byte is taken as a header.
    frame.swap(partial_);
    partial_.clear();
    return IsValidRequest(frame);
}

void Kr52Responder::Execute(const std::vector<std::uint8_t>& f, const AdcData& adc,
                            const TemperatureData& temp, std::vector<std::uint8_t>& reply) {
    std::uint8_t payload[8];
    const int command = f[0] >> 4;
    switch (command) {
        case 0x0:
        case 0x1:
            for (int i = 0; i < 4; ++i) {
                // Words go out low byte first, negative temperatures in two's complement: -8
                // becomes 0xFFF8, sent as F8 FF.
                const std::uint16_t w =
                    command == 0 ? adc.Adc[i] : static_cast<std::uint16_t>(temp.Temp[i]);
                payload[2 * i] = static_cast<std::uint8_t>(w & 0xFF);
                payload[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
            }
            AppendFrame(f[0], payload, 8, reply);
            return;
        case 0x2:
            for (int i = 0; i < 6; ++i) payload[i] = power.Byte(i);
            AppendFrame(f[0], payload, 6, reply);
            return;
        case 0x8:
            for (int i = 0; i < 6; ++i) power.SetByte(i, f[1 + i]);
            break;
        case 0x9:
            // Channels 4 and 5 are the contrast and backlight bytes; others are ignored.
            power.SetByte(f[1], f[2]);
            break;
        case 0xA:
            ++iBeeps;
            break;
        case 0xC: {
            // Payload 10 00 55 puts 0x55 at address 16; bytes beyond the array are skipped, yet
            // the write is still acknowledged.
            const int address = f[1] | (f[2] << 8);
            const int count = (f[0] & 0x0F) - 2;
            for (int i = 0; i < count; ++i)
                if (address + i < kEepromSize) eeprom[address + i] = f[3 + i];
            break;
        }
    }
    AppendFrame(f[0], nullptr, 0, reply);
}
