#pragma once
// The simulated KR7052 on its line: the protocol responder, the column model behind the
// sensors and channels, the faults, and the timing of every byte in both directions.
// Time is the caller's line clock in milliseconds; the device never reads a clock itself, so the
// pty server and the in-process driver share it unchanged.
//
// Pressure sensor: the ADC word is iPressureOffset + 32 counts per mm of water, so with the
// program's shift 0 and multiplier 1 the window (word >> 5) shows mm of water and the cycle logs
// and regulates 32 x mm of water (a pressure setpoint is given in 1/32 mm of water).
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sim/ColumnModel.h"
#include "sim/Faults.h"
#include "sim/Responder.h"

// Which thermometer, ADC input and power byte play which role (the program's defaults).
struct SensorMap {
    int iTDef = 0;        // thermometer on the dephlegmator
    int iTCol = 1;        // thermometer in the column
    int iTBak = 2;        // thermometer in the tank
    int iPressAdc = 2;    // ADC input of the tank pressure sensor
    int iHeaterChan = 0;  // power channel of the tank heater
    int iValveChan = 1;   // power byte (0..5) of the draw-off valve: 100 open, 0 shut
};

struct SimConfig {
    ColumnParams column;
    SimStart start = SimStart::Cold;
    double dStartHeaterPct = 70.0;  // heater channel preset by the hot and reflux starts
    SensorMap sensors;
    std::uint32_t iSeed = 1;
    double dSpeed = 1.0;      // simulated seconds per second of the line clock
    double dStepS = 0.0;      // > 0: every request advances the model by this, ignoring the clock
    int iBaud = 9600;         // line pacing at 12 bits a byte (8E2); 0 answers at once
    std::string faults;       // FaultPlan grammar
    bool bLoopback = false;   // echo every byte, nothing else
    int iPressureOffset = 0;  // ADC counts at zero pressure
    double dThermoNoiseC = 0.04;      // vapour thermometers: noise sd, degC
    double dTankNoiseC = 0.1;         // tank thermometer: noise sd (boiling, stirring)
    double dTankWanderC = 0.05;       // and a slow wander of this sd
    double dTankWanderS = 60.0;       // with this correlation time
    double dPressNoiseCounts = 25.0;  // pressure noise, ADC counts rms
    double dPressNoiseS = 3.0;        // its correlation time
    // Toward the flooding limit the pressure noise grows: from this fraction of the limit's
    // vapour power up to the limit, to (1 + dFloodNoiseGain) times.
    double dFloodNoiseFrom = 0.8;
    double dFloodNoiseGain = 3.0;
};

class SimDevice {
public:
    static constexpr double kLateMs = 1500.0;  // a late reply comes after the longest time-out

    SimDevice() = default;
    // Checks and applies `config`, starts the column. False with a reason on a bad config.
    bool Configure(const SimConfig& config, std::string& error);

    // Bytes written by the program at `nowMs`; on a paced line they arrive one byte time apart.
    void Receive(const std::uint8_t* data, int count, double nowMs);
    // Line time of the next byte the device sends, +infinity when nothing is queued.
    double NextByteMs() const {
        return out_.empty() ? std::numeric_limits<double>::infinity() : out_.front().dMs;
    }
    // Takes the next byte if it is on the line by `nowMs`.
    bool PopByte(double nowMs, std::uint8_t& byte);
    // Drops what is queued for sending (the port was closed).
    void DropOutput() { out_.clear(); }
    // Drops what is on the line by `nowMs` (the program discarded its input).
    void DropArrived(double nowMs) {
        while (!out_.empty() && out_.front().dMs <= nowMs) out_.pop_front();
    }
    // Runs the model up to `nowMs` of the line clock (wall-clock mode only).
    void AdvanceTo(double nowMs);

    // The sensor words as the box reads them now (noise drawn on each call).
    AdcData ReadAdc();
    TemperatureData ReadTemperatures();

    std::string StatusLine() const;
    bool Unplugged(double nowMs) const { return nowMs < dUnpluggedUntilMs_; }
    int Requests() const { return iRequests_; }
    double ByteMs() const { return config_.iBaud > 0 ? 12000.0 / config_.iBaud : 0.0; }

    Kr52Responder& Responder() { return responder_; }
    ColumnModel& Model() { return model_; }
    const SimConfig& Config() const { return config_; }

private:
    struct OutByte {
        double dMs;
        std::uint8_t bValue;
    };
    void Handle(const std::vector<std::uint8_t>& frame, double doneMs);
    void Queue(const std::vector<std::uint8_t>& bytes, double startMs);
    void SyncInputs();

    SimConfig config_;
    Kr52Responder responder_;
    ColumnModel model_;
    FaultPlan faults_;
    // A coloured (first-order) noise of sd `sd` and correlation time `tau`, advanced to `now`.
    struct Coloured {
        double value = 0.0, at = -1.0;
        double Next(std::mt19937& rng, double now, double sd, double tau);
    };
    std::mt19937 noise_{1}, faultRng_{2};
    Coloured pressNoise_, tankWander_;
    std::deque<OutByte> out_;
    std::vector<std::uint8_t> frame_, reply_;
    double dInFreeMs_ = -1e300;   // the line from the program is busy until then
    double dOutFreeMs_ = -1e300;  // the line to the program is busy until then
    double dModelClockMs_ = -1.0;
    double dUnpluggedUntilMs_ = -1e300;
    int iRequests_ = 0;
};
