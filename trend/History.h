#pragma once
// The run's history for the chart: every successful tick since the program started, the
// parameters in force and the lamps as change events, and a min/max summary in levels of coarser
// buckets so that any time range is drawn from O(pixels) points and no spike is ever lost.
#include <cstdint>
#include <string>
#include <vector>

#include "controller/TickRecord.h"

// The curves the history keeps; TDiff is TCol - TDef; the last two are the powers the box reported
// for the heater's and the valve's channels (PowBak and PowCol are what the loops commanded).
enum TrendChannel {
    kTBak,
    kPBak,
    kTDef,
    kTCol,
    kPowBak,
    kPowCol,
    kTDiff,
    kPowBakRead,
    kPowColRead,
    kTrendChannels
};

// The parameters a chart draws as lines, and the lamps; a new entry whenever one changes.
struct TrendParams {
    double t = 0;  // seconds since the epoch
    bool bBakEnable = false, bSlivEnable = false;
    int BakMode = 0, SlivMode = 0;
    double dBakNagrevParam = 0, dSlivParam = 0;
    double dBakTMax = 0, dSlivTDefMax = 0, dSlivTColMax = 0;
    // The thresholds above are known: a data log without its parameter summary has none.
    bool bLimits = true;
    int LampTBak = -1, LampTDef = -1, LampTCol = -1;  // 1 red, 0 green, -1 unknown
    // The setpoints in force: the loop's regulator steps with dBakSeVal / dSlivSeVal.
    bool bBakPidStep = false, bSlivPidStep = false;
    double dBakSeVal = 0, dSlivSeVal = 0;
    bool SameAs(const TrendParams& o) const;
};

// A moment the chart marks with a line across its panes and a name (a run program's stage that
// began there).
struct TrendMark {
    double t = 0;  // seconds since the epoch
    std::string Text;
};

struct TrendPoint {
    double t;  // seconds since the epoch
    double v;
};

class History : public TickListener {
public:
    History();

    // Successful ticks become samples; a failed tick, a halt and monitoring switched off end the
    // current stretch, so the next sample starts a new one (a gap on the chart).
    void OnTickRecord(const TickRecord& record) override;

    // The same by hand (the log viewer): one sample at `t` seconds, values in channel order
    // (TDiff is computed), `read` the two powers read back (0 without). A clock that steps back
    // places the sample at the previous time.
    void Append(double t, const double values[6], const double* read = nullptr);
    void Break();                          // the next sample starts a new stretch
    void SetParams(const TrendParams& p);  // recorded when it differs from the last one
    // Channels the source does not have (a level-0 log has no powers) are absent, not zero.
    void SetPresent(int channel, bool present) { bPresent_[channel] = present; }
    bool Present(int channel) const { return bPresent_[channel]; }
    void Clear();
    // Room for `samples` more samples, and for the buckets of the next stretch as if it held
    // them all, so that a long load copies nothing; what is not filled costs address space only.
    void Reserve(std::size_t samples);

    std::size_t Size() const { return t_.size(); }
    bool Empty() const { return t_.empty(); }
    double FirstTime() const { return t_.empty() ? 0 : t_.front(); }
    double LastTime() const { return t_.empty() ? 0 : t_.back(); }
    double Time(std::size_t i) const { return t_[i]; }
    double Value(std::size_t i, int channel) const {
        return channel < iStride_ ? v_[i * std::size_t(iStride_) + std::size_t(channel)] : 0;
    }
    const std::vector<TrendParams>& Params() const { return params_; }
    // Marks in the order added (their times need not increase).
    void AddMark(double t, std::string text) { marks_.push_back({t, std::move(text)}); }
    const std::vector<TrendMark>& Marks() const { return marks_; }
    // Bytes held by the samples, the bucket levels and the parameter changes.
    std::size_t MemoryBytes() const;
    // Number of stretches (runs of samples without a gap).
    std::size_t Stretches() const { return segs_.size(); }

    // The points of `channel` within [t0, t1] for a width of `pixels`: one list per stretch,
    // in time order. Each bucket contributes its minimum and its maximum at their own times, so
    // the minimum and maximum of the range are exact. At most about 4 * pixels points plus a
    // few per stretch edge; O(pixels + stretches in range), independent of the run's length.
    void Query(int channel, double t0, double t1, int pixels,
               std::vector<std::vector<TrendPoint>>& out) const;
    // Sample indices [first, last) with t0 <= time <= t1.
    void Range(double t0, double t1, std::size_t& first, std::size_t& last) const;

private:
    static constexpr int kFirstLevel = 3;
    struct Bucket {
        std::uint32_t iMin[kTrendChannels];
        std::uint32_t iMax[kTrendChannels];
    };
    struct Segment {
        std::uint32_t first = 0, count = 0;  // sample indices
        // levels[k - kFirstLevel]: buckets of 2^k samples from `first`; level k exists once
        // count > 2^(k-1). Finer buckets would save no points: below them the samples are drawn.
        std::vector<std::vector<Bucket>> levels;
    };
    void Emit(const Segment& s, std::uint32_t lo, std::uint32_t hi, int level, int channel,
              std::vector<TrendPoint>& out) const;
    void Merge(Bucket& b, std::uint32_t i) const;

    std::vector<double> t_;
    std::vector<double> v_;  // iStride_ per sample
    // Values kept per sample: all channels, or without the powers read back when both are absent
    // as the first sample comes (a log has none); the missing ones read as 0.
    int iStride_ = kTrendChannels;
    std::vector<Segment> segs_;
    std::vector<TrendParams> params_;
    std::vector<TrendMark> marks_;
    bool bBreak_ = true;
    std::size_t iReserve_ = 0;  // the next stretch's room, in samples
    std::size_t iRoom_ = 0;     // the room of the last stretch
    bool bPresent_[kTrendChannels];
};
