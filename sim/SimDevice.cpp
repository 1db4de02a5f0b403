/*
 * Simulates the box as a chain from incoming bytes to timed outgoing bytes. Each received byte
 * gets an arrival time and goes to the responder; a completed request first brings the column
 * model up to date, then meets the fault plan, and its reply is queued with a line time per byte
 * for the caller to collect. The power bytes in the responder are the master copy of heater and
 * valve, and they are copied into the model around each step. Configure has to succeed before the
 * rest is used, and callers supply one common millisecond clock.
 */
#include "sim/SimDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Steady words of the ADC inputs that carry no process sensor (supply, reference, spare).
constexpr std::uint16_t kIdleAdc[4] = {12000, 4000, 0, 1600};

}  // namespace

bool SimDevice::Configure(const SimConfig& c, std::string& error) {
    // The negated comparison refuses NaN, the second test infinity.
    if (!(c.dSpeed > 0) || !std::isfinite(c.dSpeed)) {
        error = "speed must be a number > 0";
        return false;
    }
    if (!(c.dStepS >= 0) || c.iBaud < 0) {
        error = c.iBaud < 0 ? "baud must be >= 0" : "step must be >= 0";
        return false;
    }
    if (!(c.column.dChargeL > 0) || !(c.column.dAbv >= 0 && c.column.dAbv <= 100)) {
        error = c.column.dChargeL > 0 ? "abv must be 0..100" : "charge must be > 0 litres";
        return false;
    }
    const SensorMap& m = c.sensors;
    for (int v : {m.iTDef, m.iTCol, m.iTBak, m.iPressAdc, m.iHeaterChan})
        if (v < 0 || v > 3) {
            error = "sensor or channel number must be 0..3";
            return false;
        }
    if (m.iValveChan < 0 || m.iValveChan > 5) {
        error = "valve channel must be 0..5";
        return false;
    }
    // Parsed into a local plan, so a refused config leaves the running device unchanged.
    FaultPlan plan;
    if (!plan.Parse(c.faults, error)) return false;

    config_ = c;
    faults_ = plan;
    responder_ = Kr52Responder();
    model_ = ColumnModel(c.column);
    model_.Start(c.start, c.dStartHeaterPct);
    // The heater byte must match the preset start, or SyncInputs would at once overwrite the
    // model's heater with the responder's initial value.
    if (c.start != SimStart::Cold)
        responder_.power.SetByte(m.iHeaterChan,
                                 static_cast<std::uint8_t>(std::lround(c.dStartHeaterPct)));
    SyncInputs();
    noise_.seed(c.iSeed);
    pressNoise_ = tankWander_ = Coloured();
    // Faults draw from their own generator, so picking them does not shift the sensor noise
    // sequence. The arithmetic wraps at 32 bits; seed 1 gives 2654448106.
    faultRng_.seed(c.iSeed * 2654435761u + 12345u);
    out_.clear();
    dInFreeMs_ = dOutFreeMs_ = -1e300;
    dModelClockMs_ = -1.0;
    dUnpluggedUntilMs_ = -1e300;
    iRequests_ = 0;
    return true;
}

void SimDevice::SyncInputs() {
    model_.SetHeaterPct(responder_.power.Byte(config_.sensors.iHeaterChan));
    model_.SetValvePct(responder_.power.Byte(config_.sensors.iValveChan));
}

// The first call, or a clock that went back, only sets the reference point. After that 500 ms at
// speed 10 advance the model by 5 s.
void SimDevice::AdvanceTo(double nowMs) {
    if (config_.dStepS > 0) return;
    if (dModelClockMs_ < 0 || nowMs < dModelClockMs_) {
        dModelClockMs_ = nowMs;
        return;
    }
    SyncInputs();
    model_.Advance((nowMs - dModelClockMs_) / 1000.0 * config_.dSpeed);
    dModelClockMs_ = nowMs;
}

void SimDevice::Receive(const std::uint8_t* data, int count, double nowMs) {
    const double bt = ByteMs();
    // Bytes written while earlier ones are still on the line wait behind them. At 9600 baud a byte
    // takes 1.25 ms, so an 8-byte power write is complete 10 ms after it starts.
    double t = std::max(nowMs, dInFreeMs_);
    for (int i = 0; i < count; ++i) {
        t += bt;
        if (config_.bLoopback) {
            out_.push_back({t, data[i]});
            continue;
        }
        // Bytes sent to an unplugged box are lost but still take line time; the reset keeps a
        // frame from being joined across the gap.
        if (Unplugged(t)) {
            responder_.Reset();
            continue;
        }
        if (responder_.Feed(data[i], t, frame_)) Handle(frame_, t);
    }
    dInFreeMs_ = t;
}

void SimDevice::Handle(const std::vector<std::uint8_t>& frame, double doneMs) {
    ++iRequests_;
    if (config_.dStepS > 0) {
        SyncInputs();
        model_.Advance(config_.dStepS);
    } else {
        // The time before the request runs with the old heater and valve settings; the new ones
        // apply only from the SyncInputs after execution.
        AdvanceTo(doneMs);
    }
    const FaultRule fault = faults_.Pick(iRequests_, faultRng_, SingleChannelWrite(frame));
    if (fault.kind == FaultKind::Unplug) {
        // Reply bytes due before the unplugging still go out. With a 2 s fault at 5000 ms the box
        // is deaf until 7000 ms.
        dUnpluggedUntilMs_ = doneMs + fault.dUnplugS * 1000.0;
        while (!out_.empty() && out_.back().dMs >= doneMs) out_.pop_back();
        responder_.Reset();
        return;
    }
    if (fault.kind == FaultKind::NoReply) return;  // the request is lost, not executed

    const int command = frame[0] >> 4;
    AdcData adc;
    TemperatureData temp;
    if (command == 0x0) adc = ReadAdc();
    if (command == 0x1) temp = ReadTemperatures();
    reply_.clear();
    if (fault.kind == FaultKind::NoSwitch)
        Kr52Responder::AppendFrame(frame[0], nullptr, 0, reply_);  // answered, not carried out
    else
        responder_.Execute(frame, adc, temp, reply_);
    SyncInputs();

    // The command has already run, so a power write holds even when its reply is spoiled or late.
    SpoilReply(fault.kind, reply_, faultRng_);
    Queue(reply_, fault.kind == FaultKind::Late ? doneMs + kLateMs : doneMs);
}

void SimDevice::Queue(const std::vector<std::uint8_t>& bytes, double startMs) {
    const double bt = ByteMs();
    // Replies never overtake each other, which keeps out_ in time order for PopByte. On an unpaced
    // line, a late reply to a request done at 100 ms leaves at 1600 ms, and one ready at 700 ms
    // waits for it.
    double t = std::max(startMs, dOutFreeMs_);
    for (std::uint8_t b : bytes) {
        t += bt;
        out_.push_back({t, b});
    }
    dOutFreeMs_ = t;
}

bool SimDevice::PopByte(double nowMs, std::uint8_t& byte) {
    if (out_.empty() || out_.front().dMs > nowMs) return false;
    byte = out_.front().bValue;
    out_.pop_front();
    return true;
}

double SimDevice::Coloured::Next(std::mt19937& rng, double now, double sd, double tau) {
    std::normal_distribution<double> n(0.0, 1.0);
    if (at < 0 || !(tau > 0)) {
        value = sd * n(rng);  // the first draw starts in the stationary spread
    } else {
        // The old value decays and fresh noise makes up the lost variance, so the spread stays sd
        // at any step length. After one tau a is 0.37 and the fresh part 0.93 sd; with no time
        // passed the value is unchanged.
        const double a = std::exp(-std::max(0.0, now - at) / tau);
        value = a * value + sd * std::sqrt(1.0 - a * a) * n(rng);
    }
    at = now;
    return value;
}

TemperatureData SimDevice::ReadTemperatures() {
    const ColumnState& s = model_.State();
    const SensorMap& m = config_.sensors;
    std::normal_distribution<double> n(0.0, 1.0);
    TemperatureData t;
    for (int i = 0; i < 4; ++i) {
        double c = model_.Params().dRoomC;  // an unassigned thermometer hangs in the room
        // If two roles share a thermometer the first match sets its temperature, but the tank's
        // noise applies whenever the number is iTBak.
        if (i == m.iTDef)
            c = s.dTopC;
        else if (i == m.iTCol)
            c = s.dColumnC;
        else if (i == m.iTBak)
            c = s.dTankProbeC;
        if (i == m.iTBak)
            c += config_.dTankNoiseC * n(noise_) + tankWander_.Next(noise_, model_.TimeS(),
                                                                    config_.dTankWanderC,
                                                                    config_.dTankWanderS);
        else
            c += config_.dThermoNoiseC * n(noise_);
        // The word counts sixteenths of a degree: 78.2 degC becomes 1251.
        const long raw = std::lround(c * 16.0);
        t.Temp[i] = static_cast<std::int16_t>(std::clamp(raw, -32768L, 32767L));
    }
    return t;
}

AdcData SimDevice::ReadAdc() {
    const ColumnState& s = model_.State();
    AdcData a;
    for (int i = 0; i < 4; ++i) a.Adc[i] = kIdleAdc[i];
    const double limitW = 1000.0 * model_.Params().dFloodKW;
    // Runs from 0 at the start of the noisy range to 1 at the limit. With the defaults, 90 % of
    // the limit gives 0.5 and a spread of 25 * (1 + 3 * 0.5) = 62.5 counts. The floor of 1 W
    // prevents a division by zero.
    const double near = std::clamp((s.dVapourW - config_.dFloodNoiseFrom * limitW) /
                                       std::max(1.0, (1.0 - config_.dFloodNoiseFrom) * limitW),
                                   0.0, 1.0);
    const double sd = config_.dPressNoiseCounts * (1.0 + config_.dFloodNoiseGain * near);
    const double counts =
        32.0 * s.dPressureMm + pressNoise_.Next(noise_, model_.TimeS(), sd, config_.dPressNoiseS);
    const long word = config_.iPressureOffset + std::lround(counts);
    // Noise around zero pressure can make the sum negative; without the clamp it would wrap to a
    // word near 65535.
    a.Adc[config_.sensors.iPressAdc] = static_cast<std::uint16_t>(std::clamp(word, 0L, 65535L));
    return a;
}

std::string SimDevice::StatusLine() const {
    const ColumnState& s = model_.State();
    // Whole simulated seconds: 3725 prints as 01:02:05.
    const int t = static_cast<int>(model_.TimeS());
    char line[256];
    std::snprintf(line, sizeof line,
                  "t=%02d:%02d:%02d tank %.1f column %.1f top %.1f degC, pressure %.1f mm water, "
                  "heater %d%%, valve %d%%, product %.2f L at %.0f%%, requests %d",
                  t / 3600, t / 60 % 60, t % 60, s.dTankC, s.dColumnC, s.dTopC, s.dPressureMm,
                  responder_.power.Byte(config_.sensors.iHeaterChan),
                  responder_.power.Byte(config_.sensors.iValveChan), s.dProductL, s.dProductAbv,
                  iRequests_);
    return line;
}
