#include "trend/History.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr std::size_t kMaxLevels = 31;

// The values a sample keeps: the powers read back (the last two channels) only when present.
int StrideFor(const bool present[kTrendChannels]) {
    return present[kPowBakRead] || present[kPowColRead] ? kTrendChannels : int(kPowBakRead);
}

double Seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

bool TrendParams::SameAs(const TrendParams& o) const {
    return bBakEnable == o.bBakEnable && bSlivEnable == o.bSlivEnable && BakMode == o.BakMode &&
           SlivMode == o.SlivMode && dBakNagrevParam == o.dBakNagrevParam &&
           dSlivParam == o.dSlivParam && dBakTMax == o.dBakTMax && dSlivTDefMax == o.dSlivTDefMax &&
           dSlivTColMax == o.dSlivTColMax && bLimits == o.bLimits && LampTBak == o.LampTBak &&
           LampTDef == o.LampTDef && LampTCol == o.LampTCol && bBakPidStep == o.bBakPidStep &&
           bSlivPidStep == o.bSlivPidStep && (!bBakPidStep || dBakSeVal == o.dBakSeVal) &&
           (!bSlivPidStep || dSlivSeVal == o.dSlivSeVal);
}

History::History() { std::fill(std::begin(bPresent_), std::end(bPresent_), true); }

std::size_t History::MemoryBytes() const {
    std::size_t n = t_.capacity() * sizeof(double) + v_.capacity() * sizeof(double) +
                    params_.capacity() * sizeof(TrendParams) + segs_.capacity() * sizeof(Segment);
    for (const Segment& s : segs_)
        for (const auto& level : s.levels) n += level.capacity() * sizeof(Bucket);
    return n;
}

void History::Clear() {
    t_.clear();
    v_.clear();
    segs_.clear();
    params_.clear();
    marks_.clear();
    bBreak_ = true;
    iReserve_ = iRoom_ = 0;
}

void History::Reserve(std::size_t samples) {
    t_.reserve(t_.size() + samples);
    v_.reserve(v_.size() + samples * std::size_t(t_.empty() ? StrideFor(bPresent_) : iStride_));
    iReserve_ = samples;
}

void History::OnTickRecord(const TickRecord& r) {
    TrendParams p;
    p.t = Seconds(r.Time);
    p.bBakEnable = r.bBakEnable;
    p.bSlivEnable = r.bSlivEnable;
    p.BakMode = r.BakMode;
    p.SlivMode = r.SlivMode;
    p.dBakNagrevParam = r.dBakNagrevParam;
    p.dSlivParam = r.dSlivParam;
    p.dBakTMax = r.dBakTMax;
    p.dSlivTDefMax = r.dSlivTDefMax;
    p.dSlivTColMax = r.dSlivTColMax;
    p.LampTBak = r.LampTBak;
    p.LampTDef = r.LampTDef;
    p.LampTCol = r.LampTCol;
    p.bBakPidStep = r.bBakPidStep;
    p.bSlivPidStep = r.bSlivPidStep;
    p.dBakSeVal = r.bBakPidStep ? r.dBakSeVal : 0;
    p.dSlivSeVal = r.bSlivPidStep ? r.dSlivSeVal : 0;
    switch (r.kind) {
        case TickRecord::Kind::Tick: {
            SetParams(p);
            const double v[6] = {r.TBak, r.PBak,           r.TDef,
                                 r.TCol, double(r.PowBak), double(r.PowCol)};
            // A channel outside the box reads as nothing driven.
            const double read[2] = {double(std::max(r.PowBakRead, 0)),
                                    double(std::max(r.PowColRead, 0))};
            Append(p.t, v, read);
            break;
        }
        case TickRecord::Kind::Failed:
            Break();
            SetParams(p);
            break;
        case TickRecord::Kind::Status:
            if (!r.bMonitoring || r.bLinkHalt || r.bDataHalt) Break();
            SetParams(p);
            break;
    }
}

void History::SetParams(const TrendParams& p) {
    if (!params_.empty() && params_.back().SameAs(p)) return;
    params_.push_back(p);
    if (params_.size() > 1 && params_.back().t < params_[params_.size() - 2].t)
        params_.back().t = params_[params_.size() - 2].t;
}

void History::Break() { bBreak_ = true; }

void History::Merge(Bucket& b, std::uint32_t i) const {
    const std::size_t w = std::size_t(iStride_);
    const double* v = &v_[std::size_t(i) * w];
    for (int c = 0; c < iStride_; ++c) {
        if (v[c] < v_[std::size_t(b.iMin[c]) * w + std::size_t(c)]) b.iMin[c] = i;
        if (v[c] > v_[std::size_t(b.iMax[c]) * w + std::size_t(c)]) b.iMax[c] = i;
    }
}

void History::Append(double t, const double values[6], const double* read) {
    if (!t_.empty() && t < t_.back()) t = t_.back();
    if (t_.empty()) iStride_ = StrideFor(bPresent_);
    const auto i = static_cast<std::uint32_t>(t_.size());
    t_.push_back(t);
    for (int c = 0; c < 6; ++c) v_.push_back(values[c]);
    v_.push_back(values[kTCol] - values[kTDef]);
    if (iStride_ > kPowBakRead) {
        v_.push_back(read ? read[0] : 0);
        v_.push_back(read ? read[1] : 0);
    }
    if (bBreak_ || segs_.empty()) {
        segs_.emplace_back();
        segs_.back().first = i;
        bBreak_ = false;
        iRoom_ = std::exchange(iReserve_, 0);
    }
    Segment& s = segs_.back();
    const std::uint32_t r = s.count++;
    // Level k appears when the stretch outgrows 2^(k-1) samples; its first bucket is then
    // exactly the first bucket of level k-1 (the new sample goes into bucket 1 there), or for
    // the first level the samples so far.
    while (s.levels.size() + kFirstLevel <= kMaxLevels &&
           s.count > (std::uint32_t(1) << (kFirstLevel - 1 + s.levels.size()))) {
        Bucket b;
        if (s.levels.empty()) {
            std::fill(std::begin(b.iMin), std::end(b.iMin), s.first);
            std::fill(std::begin(b.iMax), std::end(b.iMax), s.first);
            for (std::uint32_t j = s.first + 1; j < i; ++j) Merge(b, j);
        } else {
            b = s.levels.back().front();
        }
        auto& level = s.levels.emplace_back();
        // A stretch that began with a reservation reserves its buckets too.
        if (iRoom_ > 0) level.reserve((iRoom_ >> (kFirstLevel + s.levels.size() - 1)) + 1);
        level.push_back(b);
    }
    for (std::size_t j = 0; j < s.levels.size(); ++j) {
        const std::size_t k = j + kFirstLevel;
        auto& level = s.levels[j];
        const std::size_t idx = r >> k;
        if (idx == level.size()) {
            Bucket b;
            std::fill(std::begin(b.iMin), std::end(b.iMin), i);
            std::fill(std::begin(b.iMax), std::end(b.iMax), i);
            level.push_back(b);
        } else {
            Merge(level[idx], i);
        }
    }
}

void History::Range(double t0, double t1, std::size_t& first, std::size_t& last) const {
    first = std::lower_bound(t_.begin(), t_.end(), t0) - t_.begin();
    last = std::upper_bound(t_.begin(), t_.end(), t1) - t_.begin();
    if (last < first) last = first;
}

void History::Emit(const Segment& s, std::uint32_t lo, std::uint32_t hi, int level, int channel,
                   std::vector<TrendPoint>& out) const {
    auto point = [&](std::uint32_t i) {
        out.push_back({t_[i], v_[std::size_t(i) * std::size_t(iStride_) + std::size_t(channel)]});
    };
    const int top = s.levels.empty() ? 0 : kFirstLevel + int(s.levels.size()) - 1;
    std::uint32_t i = lo;
    while (i < hi) {
        int j = std::min<int>(level, top);
        for (; j >= kFirstLevel; --j) {
            const std::uint32_t w = std::uint32_t(1) << j;
            if ((i & (w - 1)) == 0 && std::min<std::uint64_t>(std::uint64_t(i) + w, s.count) <= hi)
                break;
        }
        if (j < kFirstLevel) {
            point(s.first + i);
            ++i;
            continue;
        }
        const Bucket& b = s.levels[std::size_t(j - kFirstLevel)][i >> j];
        const std::uint32_t a = std::min(b.iMin[channel], b.iMax[channel]);
        const std::uint32_t z = std::max(b.iMin[channel], b.iMax[channel]);
        point(a);
        if (z != a) point(z);
        i = std::uint32_t(
            std::min<std::uint64_t>(std::uint64_t(i) + (std::uint32_t(1) << j), s.count));
    }
}

void History::Query(int channel, double t0, double t1, int pixels,
                    std::vector<std::vector<TrendPoint>>& out) const {
    out.clear();
    if (channel < 0 || channel >= iStride_ || !bPresent_[channel]) return;
    std::size_t first, last;
    Range(t0, t1, first, last);
    if (first >= last) return;
    // The level whose buckets hold at least range/pixels samples: at most `pixels` buckets.
    const std::size_t per = (last - first + std::max(pixels, 1) - 1) / std::max(pixels, 1);
    int level = 0;
    while (level < int(kMaxLevels) && (std::size_t(1) << level) < per) ++level;
    // The first stretch that ends after `first`.
    auto it =
        std::upper_bound(segs_.begin(), segs_.end(), first,
                         [](std::size_t i, const Segment& s) { return i < s.first + s.count; });
    for (; it != segs_.end() && it->first < last; ++it) {
        const std::uint32_t lo = std::uint32_t(std::max<std::size_t>(first, it->first) - it->first);
        const std::uint32_t hi =
            std::uint32_t(std::min<std::size_t>(last, it->first + it->count) - it->first);
        out.emplace_back();
        Emit(*it, lo, hi, level, channel, out.back());
    }
}
