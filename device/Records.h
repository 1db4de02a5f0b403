#pragma once
// Byte images of the KR7052's payloads. Multi-byte values travel low byte first; the frame codec
// converts explicitly, so these records do not depend on the host's byte order or packing.
#include <cstdint>

struct PowerData {
    std::uint8_t Power[4] = {0, 0, 0, 0};  // channel powers, percent
    std::uint8_t Contrast = 0;             // display contrast, percent
    std::uint8_t Backlight = 0;            // display backlight, percent

    // The six bytes in frame order: 0..3 the channels, 4 Contrast, 5 Backlight.
    std::uint8_t Byte(int i) const;
    void SetByte(int i, std::uint8_t v);
};

struct AdcData {
    std::uint16_t Adc[4] = {0, 0, 0, 0};  // raw words of ADC channels 0..3
};

struct TemperatureData {
    std::int16_t Temp[4] = {0, 0, 0, 0};  // thermometers 0..3, 1/16 degree
};

inline std::uint8_t PowerData::Byte(int i) const {
    if (i >= 0 && i < 4) return Power[i];
    if (i == 4) return Contrast;
    if (i == 5) return Backlight;
    return 0;
}

inline void PowerData::SetByte(int i, std::uint8_t v) {
    if (i >= 0 && i < 4)
        Power[i] = v;
    else if (i == 4)
        Contrast = v;
    else if (i == 5)
        Backlight = v;
}
