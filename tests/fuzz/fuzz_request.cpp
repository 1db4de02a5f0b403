// Fuzzes the simulated box's request assembly and execution with arbitrary line bytes (the
// program's side is outside input to it): every reply it builds must be a well-formed frame.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/Responder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Kr52Responder box;
    AdcData adc;
    TemperatureData temp;
    std::vector<std::uint8_t> frame, reply;
    double t = 0.0;
    for (std::size_t i = 0; i < size; ++i) {
        // The top bit of every 16th byte makes a pause that drops a partial frame.
        t += (i % 16 == 15 && (data[i] & 0x80)) ? 50.0 : 1.0;
        if (!box.Feed(data[i], t, frame)) continue;
        if (!Kr52Responder::IsValidRequest(frame)) std::abort();
        reply.clear();
        box.Execute(frame, adc, temp, reply);
        if (reply.size() < 2 || reply.size() != 2u + (reply[0] & 0x0F)) std::abort();
        unsigned sum = 0;
        for (std::uint8_t b : reply) sum += b;
        if ((sum & 0xFF) != 0xFF) std::abort();
    }
    return 0;
}
