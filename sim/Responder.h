#pragma once
// The KR7052's side of the command protocol: it assembles request frames from the line, keeps
// the power block, the EEPROM and the beep count, and builds the replies.
//
// A frame whose checksum is wrong, whose command is unknown or whose length does not fit its
// command is dropped without a reply. A pause on the line longer than kGapMs also drops a
// partial frame, so the receiver finds the next request's header again.
#include <cstdint>
#include <vector>

#include "device/Records.h"

class Kr52Responder {
public:
    static constexpr int kEepromSize = 256;
    // Long enough for a slow sender, well below the program's shortest reply time-out (600 ms).
    static constexpr double kGapMs = 100.0;

    Kr52Responder();

    // Takes one byte that arrived at `tMs`. Returns true when it completed a valid request,
    // which is then in `frame`.
    bool Feed(std::uint8_t byte, double tMs, std::vector<std::uint8_t>& frame);
    // Drops a partial frame.
    void Reset() { partial_.clear(); }

    // Executes a valid request and builds its reply; `adc` and `temp` answer the two reads.
    void Execute(const std::vector<std::uint8_t>& frame, const AdcData& adc,
                 const TemperatureData& temp, std::vector<std::uint8_t>& reply);

    // True for a known command with the length it takes.
    static bool IsValidRequest(const std::vector<std::uint8_t>& frame);
    // 0xFF minus the 8-bit sum of `count` bytes.
    static std::uint8_t Checksum(const std::uint8_t* bytes, int count);
    static void AppendFrame(std::uint8_t header, const std::uint8_t* payload, int length,
                            std::vector<std::uint8_t>& out);

    PowerData power;  // power values above 100 are kept as sent
    std::uint8_t eeprom[kEepromSize];
    int iBeeps = 0;

private:
    std::vector<std::uint8_t> partial_;
    double dLastByteMs_ = -1e300;
};
