#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "controller/Cp1251.h"
#include "controller/DataLog.h"
#include "settings/ModeParams.h"
#include "trend/LogReader.h"

namespace {

struct Tick {
    int n;
    double TBak, PBak, TDef, TCol;
    int PowBak, PowCol;
};

// A run as the program writes it (the data log's own formatters), in the log's bytes.
std::string LogBytes(int level, std::time_t start, std::time_t stop, const std::vector<Tick>& ticks,
                     const std::string& summary = "") {
    std::string s = LogStartLine(start) + summary + LogHeader(level);
    for (const Tick& t : ticks) {
        PidLog bak{t.TBak, 1.5, -2.25, 3, 4, 5, 6.75}, clap{7, 8, 9, 10, 11, 12, 13};
        BrezLog brez{1, t.PowCol ? 1 : 0, 3, 4.5};
        s += LogRecord(level, t.n, t.TBak, t.PBak, t.TDef, t.TCol, t.PowBak, t.PowCol, bak, clap,
                       brez);
    }
    s += LogStopLine(stop);
    std::string crlf;
    for (char c : Utf8ToCp1251(s)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

const std::vector<Tick> kTicks = {{1, 85.5, 1.25, 78, 80.25, 40, 100},
                                  {2, -3.0625, 1000.5, 78.1, 80.3, 0, 0},
                                  {5, 99.99, 0, 0, 0, 100, 100}};

TEST(LogReader, EveryValueOfEveryLevelRoundTrips) {
    const std::time_t start = 1798000000;
    for (int level : {0, 1, 2}) {
        LogFile log;
        ParseLog(LogBytes(level, start, start + 5, kTicks), log);
        ASSERT_EQ(log.Runs.size(), 1u) << level;
        const LogRun& r = log.Runs[0];
        EXPECT_EQ(log.iSkipped, 0);
        EXPECT_EQ(r.iLevel, level);
        EXPECT_EQ(r.Columns.size(), level == 0 ? 5u : level == 1 ? 7u : 25u);
        EXPECT_TRUE(r.bStartKnown);
        EXPECT_TRUE(r.bStopKnown);
        EXPECT_EQ(r.StartTime, start);
        EXPECT_EQ(r.StopTime, start + 5);
        ASSERT_EQ(r.Records(), 3u);
        EXPECT_EQ(r.MissingTicks(), 2);
        for (std::size_t i = 0; i < 3; ++i) {
            const Tick& t = kTicks[i];
            EXPECT_EQ(r.Ticks[i], t.n);
            // "%6.2f" keeps two decimals.
            EXPECT_EQ(r.Value(i, 0), std::round(t.TBak * 100) / 100);
            EXPECT_EQ(r.Value(i, 1), std::round(t.PBak * 100) / 100);
            EXPECT_EQ(r.Value(i, 2), std::round(t.TDef * 100) / 100);
            EXPECT_EQ(r.Value(i, 3), std::round(t.TCol * 100) / 100);
            if (level >= 1) {
                EXPECT_EQ(r.Value(i, 4), t.PowBak);
                EXPECT_EQ(r.Value(i, 5), t.PowCol);
            }
            if (level == 2) {
                EXPECT_EQ(r.Value(i, 8), -2.25);              // ПбDelta
                EXPECT_EQ(r.Value(i, 21), t.PowCol ? 1 : 0);  // БрКлап
                EXPECT_EQ(r.Value(i, 23), 4.5);               // БрСрИс
            }
        }
        EXPECT_DOUBLE_EQ(r.RecordTime(2), start + 4 * 1.1);
    }
}

// The summary as older versions wrote it ("%6.2f" throughout) and as it is written now (a value
// "%6.2f" would misstate in its exact text): both give the run's parameters to the viewer, and
// the lines are kept as written for the workbook's sheet "Параметры".
TEST(LogReader, OldAndNewSummariesGiveTheParameters) {
    const struct {
        const char* name;
        std::string summary;
        double bakParam, slivParam, tDefMax;
    } cases[] = {
        {"old",
         "Bak mode=2;Давление=1580.00; dBakTMax= 98.00;\n"
         "Sliv mode=2;Тдефлегм= 78.40;dSlivTColMax= 95.00; dSlivTDefMax= 78.60\n"
         "PBak PID params:K_Prop=  0.12; K_Int=  0.00; K_Dif=  0.00; dHLim=200.00; "
         "dLowLim=-200.00; dOutHLim=100.00; dOutLLim=  0.00; bOutInverse=0\n",
         1580, 78.4, 78.6},
        {"new",
         "Bak mode=2;Давление=1e-05; dBakTMax= 98.00;\n"
         "Sliv mode=2;Тдефлегм=78.4375;dSlivTColMax= 95.00; dSlivTDefMax=78.625\n"
         "PBak PID params:K_Prop=  0.12; K_Int=0.0015; K_Dif=  0.00; dHLim=200.00; "
         "dLowLim=-200.00; dOutHLim=100.00; dOutLLim=  0.00; bOutInverse=0\n",
         1e-05, 78.4375, 78.625},
    };
    for (const auto& c : cases) {
        LogFile log;
        ParseLog(LogBytes(2, 1798000000, 1798000005, kTicks, c.summary), log);
        ASSERT_EQ(log.Runs.size(), 1u) << c.name;
        const LogRun& r = log.Runs[0];
        EXPECT_EQ(log.iSkipped, 0) << c.name;
        EXPECT_EQ(r.Records(), 3u) << c.name;
        ASSERT_EQ(r.Summary.size(), 3u) << c.name;
        EXPECT_EQ(r.Summary[2] + "\n", c.summary.substr(c.summary.find("PBak"))) << c.name;
        TrendParams p;
        ASSERT_TRUE(r.SummaryParams(p)) << c.name;
        EXPECT_EQ(p.BakMode, 2) << c.name;
        EXPECT_EQ(p.dBakNagrevParam, c.bakParam) << c.name;
        EXPECT_EQ(p.SlivMode, 2) << c.name;
        EXPECT_EQ(p.dSlivParam, c.slivParam) << c.name;
        EXPECT_EQ(p.dBakTMax, 98) << c.name;
        EXPECT_EQ(p.dSlivTColMax, 95) << c.name;
        EXPECT_EQ(p.dSlivTDefMax, c.tDefMax) << c.name;
    }
}

TEST(LogReader, TwoRunsWithHeadersInCyrillicAndASummary) {
    const std::time_t a = 1798000000, b = a + 3600;
    const std::string summary =
        "Bak mode=2;Давление=  1.50; dBakTMax= 98.00;\n"
        "Sliv mode=4;Ткол-Тдеф=  2.50;dSlivTColMax= 95.00; dSlivTDefMax= 78.60\n";
    LogFile log;
    ParseLog(
        LogBytes(2, a, a + 4, kTicks, summary) + LogBytes(2, b, b + 2, {{1, 1, 2, 3, 4, 5, 6}}),
        log);
    ASSERT_EQ(log.Runs.size(), 2u);
    EXPECT_EQ(log.Runs[0].iStartLine, 1);
    EXPECT_EQ(log.Runs[1].iStartLine, 10);
    EXPECT_EQ(log.Runs[0].Columns[21], "БрSet");
    EXPECT_EQ(log.Runs[0].Columns[24], "БрСрИс");
    EXPECT_EQ(log.Runs[0].Summary.size(), 2u);
    EXPECT_EQ(log.Runs[0].Summary[0], "Bak mode=2;Давление=  1.50; dBakTMax= 98.00;");
    EXPECT_TRUE(log.Runs[1].Summary.empty());
    EXPECT_EQ(log.Runs[1].Records(), 1u);
    TrendParams p;
    ASSERT_TRUE(log.Runs[0].SummaryParams(p));
    EXPECT_EQ(p.BakMode, 2);
    EXPECT_EQ(p.dBakNagrevParam, 1.5);
    EXPECT_EQ(p.SlivMode, 4);
    EXPECT_EQ(p.dSlivParam, 2.5);
    EXPECT_EQ(p.dBakTMax, 98);
    EXPECT_EQ(p.dSlivTColMax, 95);
    EXPECT_EQ(p.dSlivTDefMax, 78.6);
    EXPECT_TRUE(p.bBakEnable && p.bSlivEnable);
    // The chart's lamps follow the summary's thresholds: TBak 99.99 of the third record >= 98.
    History h;
    log.Runs[0].ToHistory(h);
    ASSERT_FALSE(h.Params().empty());
    const TrendParams& last = h.Params().back();
    EXPECT_EQ(last.LampTBak, 1);
    EXPECT_DOUBLE_EQ(last.t, a + 4 * 1.1);
    EXPECT_EQ(h.Params()[h.Params().size() - 2].LampTBak, 0);
    EXPECT_EQ(last.dSlivParam, 2.5);
}

TEST(LogReader, DamagedLinesAreSkippedAndCounted) {
    const std::time_t a = 1798000000;
    std::string s = LogBytes(1, a, a + 100, kTicks);
    // Into the records: a short line, a word, a wider line, a tick going back, binary, nan.
    const std::size_t at = s.find("\r\n2\t") + 2;
    s.insert(at,
             "7\t1\t2\r\n"
             "x\t1.00\t2.00\t3.00\t4.00\t5\t6\r\n"
             "1\t1.00\t2.00\t3.00\t4.00\t5\t6\t7\r\n"
             "1\t1.00\t2.00\t3.00\t4.00\t5\t6\r\n"  // tick 1 again: not after tick 1
             "\x01\xff\t\r\n"
             "3\tnan\t2.00\t3.00\t4.00\t5\t6\r\n"
             "3\t1.00 \t2.00\t3.00\t4.00\t5\t6\r\n");
    s = "garbage before any run\r\n" + s + "after the stop\r\n";
    LogFile log;
    ParseLog(s, log);
    ASSERT_EQ(log.Runs.size(), 1u);
    EXPECT_EQ(log.Runs[0].Records(), 3u);
    EXPECT_EQ(log.Runs[0].iSkipped, 7);
    EXPECT_EQ(log.iSkipped, 9);
}

TEST(LogReader, AHaltedRunHasAnApproximateTimeAxis) {
    const std::time_t a = 1798000000;
    LogFile log;
    // 5 ticks should end near a + 4.4 s: a stop a minute later means ticks were not counted.
    ParseLog(
        LogBytes(0, a, a + 60, kTicks) + LogBytes(0, a, a + 5, kTicks) + LogBytes(0, a, a + 4, {}),
        log);
    ASSERT_EQ(log.Runs.size(), 3u);
    EXPECT_TRUE(log.Runs[0].Approximate());
    EXPECT_FALSE(log.Runs[1].Approximate());
    EXPECT_FALSE(log.Runs[2].Approximate());    // no records, stopped a few seconds after start
    EXPECT_EQ(log.Runs[0].StopMismatch(), -1);  // the ticks end before the stop time
    // The ticks go past the stop time: 5 ticks, stopped at the start.
    ParseLog(LogBytes(0, a + 60, a, kTicks), log);
    EXPECT_EQ(log.Runs[0].StopMismatch(), 1);
    EXPECT_TRUE(log.Runs[0].Approximate());
}

TEST(LogReader, ARunWithoutStopLineAndTruncatedLastLine) {
    const std::time_t a = 1798000000;
    std::string s = LogBytes(1, a, a + 5, kTicks);
    s = s.substr(0, s.find("Stop:"));
    s += "6\t1.0";  // cut mid-line, no line end
    LogFile log;
    ParseLog(s, log);
    ASSERT_EQ(log.Runs.size(), 1u);
    EXPECT_FALSE(log.Runs[0].bStopKnown);
    EXPECT_TRUE(log.Runs[0].StopText.empty());
    EXPECT_EQ(log.Runs[0].Records(), 3u);
    EXPECT_EQ(log.Runs[0].iSkipped, 1);
}

TEST(LogReader, TimeTextTable) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"Tuesday, December 22, 2026 0:11:21", true},
        {"Tuesday, December 22, 2026 0:11:21;", true},
        {"Friday, January 02, 2026 23:59:59", true},
        {"Tuesday, Decembre 22, 2026 0:11:21", false},
        {"Tuesday December 22, 2026 0:11:21", false},
        {"Tuesday, December 22, 2026 24:11:21", false},
        {"Tuesday, December 22, 2026 0:11", false},
        {"Tuesday, December 22, 2026 0:11:21 extra", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::time_t t = 0;
        EXPECT_EQ(ParseLogTime(c.text, t), c.ok) << c.text;
    }
    std::time_t t = 0;
    ASSERT_TRUE(ParseLogTime(FormatLogTime(1798000000).c_str(), t));
    EXPECT_EQ(t, 1798000000);
}

TEST(LogReader, ARunBecomesAHistoryWithGapsAndNoPowersAtLevelZero) {
    const std::time_t a = 1798000000;
    for (int level : {0, 1}) {
        LogFile log;
        ParseLog(LogBytes(level, a, a + 5, kTicks), log);
        History h;
        log.Runs[0].ToHistory(h);
        EXPECT_EQ(h.Size(), 3u);
        EXPECT_EQ(h.Stretches(), 2u);  // ticks 3 and 4 are missing
        EXPECT_EQ(h.Present(kPowBak), level > 0);
        EXPECT_EQ(h.Present(kPowCol), level > 0);
        EXPECT_DOUBLE_EQ(h.Time(2), a + 4 * 1.1);
        EXPECT_EQ(h.Value(0, kTCol), 80.25);
    }
}

// Read in pieces cut anywhere, a log gives what its whole bytes give; without the records kept,
// the same runs, counts and ranges, each record told once in order; the runs are counted alike
// without parsing; a line too long for any log is one skipped line.
TEST(LogReader, PiecesGiveWhatTheWholeGives) {
    const std::time_t a = 1798000000;
    const std::string summary = "Bak mode=2;Давление=  1.50; dBakTMax= 98.00;\n";
    std::string bytes = "junk\r\n" + LogBytes(2, a, a + 4, kTicks, summary) +
                        LogBytes(1, a + 100, a + 103, kTicks) + LogBytes(0, a + 200, a, kTicks);
    bytes.insert(bytes.find("\r\n2\t") + 2, std::string(LogParser::kMaxLogLine + 5, 'x') + "\r\n");
    bytes += "Start: cut";  // no line end
    LogFile whole;
    ParseLog(bytes, whole);
    ASSERT_EQ(whole.Runs.size(), 4u);
    EXPECT_EQ(whole.Runs[0].iSkipped, 1);  // the long line
    EXPECT_EQ(whole.Runs[0].Records(), 3u);
    EXPECT_EQ(whole.iSkipped, 2);
    EXPECT_EQ(whole.Runs[3].StartText, "Start: cut");
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        SCOPED_TRACE(piece);
        LogFile log;
        std::vector<std::pair<std::size_t, int>> told;
        LogReadOptions options;
        options.bKeepRecords = piece != 7;
        options.OnRecord = [&](std::size_t run, const LogRun& r, int tick, const double* v) {
            told.emplace_back(run, tick);
            EXPECT_EQ(v[0], whole.Runs[run].Value(told.size() - 1 - 3 * run, 0));
            EXPECT_EQ(r.Width(), whole.Runs[run].Width());
        };
        LogParser parser(log, options);
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            parser.Feed(std::string_view(bytes).substr(at, piece));
        parser.Finish();
        EXPECT_EQ(log.iSkipped, whole.iSkipped);
        ASSERT_EQ(log.Runs.size(), whole.Runs.size());
        ASSERT_EQ(told.size(), 9u);
        EXPECT_EQ(told[3], (std::pair<std::size_t, int>(1, 1)));
        for (std::size_t i = 0; i < log.Runs.size(); ++i) {
            const LogRun& r = log.Runs[i];
            const LogRun& w = whole.Runs[i];
            EXPECT_EQ(r.iStartLine, w.iStartLine);
            EXPECT_EQ(r.StartText, w.StartText);
            EXPECT_EQ(r.StopText, w.StopText);
            EXPECT_EQ(r.Summary, w.Summary);
            EXPECT_EQ(r.Columns, w.Columns);
            EXPECT_EQ(r.Records(), w.Records());
            EXPECT_EQ(r.MissingTicks(), w.MissingTicks());
            EXPECT_EQ(r.StopMismatch(), w.StopMismatch());
            EXPECT_EQ(r.iSkipped, w.iSkipped);
            EXPECT_EQ(r.Min, w.Min);
            EXPECT_EQ(r.Max, w.Max);
            EXPECT_EQ(r.Values.size(), options.bKeepRecords ? w.Values.size() : 0u);
        }
    }
    EXPECT_EQ(whole.Runs[0].Min[0], -3.06);  // the range of TBak
    EXPECT_EQ(whole.Runs[0].Max[0], 99.99);
    const std::string path = testing::TempDir() + "kr52-pieces.txt";
    std::ofstream(path, std::ios::binary) << bytes;
    int runs = 0;
    std::string error;
    ASSERT_TRUE(CountLogRuns(path, runs, error)) << error;
    EXPECT_EQ(runs, 4);
    LogFile read;
    ASSERT_TRUE(ReadLog(path, read, error)) << error;
    EXPECT_EQ(read.Runs.size(), 4u);
    EXPECT_EQ(read.Runs[1].Values, whole.Runs[1].Values);
    ::unlink(path.c_str());
    EXPECT_FALSE(CountLogRuns(path, runs, error));
    EXPECT_FALSE(error.empty());
}

// The viewer's setpoints are those in force: at level 2 the PID columns' SeVal while the loop
// steps (all seven zero: none, a gap), in the mode whose value the step was given; below level 2
// the summary's, those the regulators were reset with. The log never has the powers read back.
TEST(LogReader, SetpointsInForceFromThePidColumnsOrTheSummary) {
    const std::time_t a = 1798000000;
    const std::string summary = FormatParamsSummary(
        [] {
            ModeParams p;
            p.BakMode = 3;
            p.dBakNagrevParam = 64;
            p.SlivMode = 2;
            p.dSlivParam = 78.5;
            return p;
        }(),
        2);
    std::string s = LogStartLine(a) + summary + LogHeader(2);
    const PidLog off{};
    const BrezLog brez{};
    struct Row {
        double tbak, pbak, tdef, tcol;
        PidLog bak, clap;
    } const rows[] = {
        {60, 1500, 78, 79, {60, 61, 1, 10, 2, 0, 12}, {78, 78.4, 0.4, 20, 1, 0, 21}},
        {60.5, 1500, 78, 79, {60.5, 61, 0.5, 5, 2, 0, 7}, off},  // draw-off off
        {60.5, 1400, 78, 79, {1400, 1580, 180, 90, 2, 0, 92}, {1, 1.5, 0.5, 5, 0, 0, 5}},
        {61, 1400, 78, 79, off, {1, 1.5, 0.5, 5, 0, 0, 5}},  // the heater off
    };
    int n = 0;
    for (const Row& r : rows)
        s += LogRecord(2, ++n, r.tbak, r.pbak, r.tdef, r.tcol, 40, 0, r.bak, r.clap, brez);
    s += LogStopLine(a + 5);
    LogFile log;
    ParseLog(Utf8ToCp1251(s), log);
    History h;
    log.Runs[0].ToHistory(h);
    EXPECT_FALSE(h.Present(kPowBakRead));
    EXPECT_FALSE(h.Present(kPowColRead));
    std::vector<TrendParams> at;  // the parameters in force at each record
    for (std::size_t i = 0; i < h.Size(); ++i) {
        TrendParams p;
        for (const TrendParams& q : h.Params())
            if (q.t <= h.Time(i)) p = q;
        at.push_back(p);
    }
    ASSERT_EQ(at.size(), 4u);
    EXPECT_TRUE(at[0].bBakPidStep);
    EXPECT_EQ(at[0].dBakSeVal, 61);  // not the summary's 64
    EXPECT_EQ(at[0].BakMode, 3);
    EXPECT_TRUE(at[0].bSlivPidStep);
    EXPECT_EQ(at[0].dSlivSeVal, 78.4);
    EXPECT_EQ(at[0].SlivMode, 2);
    EXPECT_FALSE(at[1].bSlivPidStep);
    EXPECT_TRUE(at[2].bBakPidStep);
    EXPECT_EQ(at[2].BakMode, 2);  // the step was given the pressure
    EXPECT_EQ(at[2].dBakSeVal, 1580);
    EXPECT_EQ(at[2].SlivMode, 4);  // given TCol - TDef
    EXPECT_FALSE(at[3].bBakPidStep);
    EXPECT_TRUE(at[3].bSlivPidStep);

    // Level 1: the summary's setpoints for the whole run.
    LogFile brief;
    ParseLog(LogBytes(1, a, a + 5, kTicks,
                      FormatParamsSummary(
                          [] {
                              ModeParams p;
                              p.BakMode = 2;
                              p.dBakNagrevParam = 1580;
                              return p;
                          }(),
                          1)),
             brief);
    History b;
    brief.Runs[0].ToHistory(b);
    ASSERT_FALSE(b.Params().empty());
    EXPECT_TRUE(b.Params()[0].bBakPidStep);
    EXPECT_EQ(b.Params()[0].dBakSeVal, 1580);
    EXPECT_FALSE(b.Params()[0].bSlivPidStep);  // draw-off mode 0
}

}  // namespace
