// `kr52ctl monitor --autotune`: the experiment in a headless run on the simulated column, its
// lines, the preset it writes (or not), its exit status, and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "controller/AutoTune.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "platform/QSettingsProfileStore.h"
#include "settings/ModeParams.h"
#include "sim/SimSerialDriver.h"
#include "tests/monitor/MonitorFixture.h"
#include "tools/MonitorCommand.h"

using namespace monitor_test;

namespace {

struct TuneRig {
    ScratchDir dir;
    // In memory, or a profile file as the programs keep it (`onFile`).
    std::unique_ptr<ProfileStore> store;
    ProfileStore& profile;
    SimSerialDriver* sim = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    std::ostringstream out, err;
    std::function<void()> afterTick;  // called after each tick of a run

    explicit TuneRig(const std::string& faults = "", bool onFile = false)
        : store(onFile ? std::unique_ptr<ProfileStore>(std::make_unique<QSettingsProfileStore>(
                             QString::fromStdString(dir / "profile.ini")))
                       : std::make_unique<MemoryProfileStore>()),
          profile(*store) {
        SimConfig c;
        c.iBaud = 0;
        c.start = SimStart::Reflux;
        c.faults = faults;
        std::string error;
        auto d = SimSerialDriver::Create(c, error, /*virtualClock=*/true);
        sim = d.get();
        port = std::make_unique<RS232>(profile, std::move(d));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
        // Preset 1: the heater holding the normal load's pressure, with the defaults.
        ModeParams p;
        p.BakMode = 2;
        p.dBakNagrevParam = 1600.0;
        std::string stored;
        profile.WriteProfileString(ModeSectionName(1), "ModeName", "Давление");
        EXPECT_TRUE(WriteModeData(profile, 1, p, stored));
    }
    MonitorOptions Options(std::vector<QString> extra) {
        QStringList args{
            "--preset", "1",       "--heater",    "--tick-ms",
            "0",        "--quiet", "--alarm-log", QString::fromStdString(dir / "alarms.txt")};
        for (const QString& a : extra) args << a;
        MonitorOptions o;
        std::string usage;
        EXPECT_TRUE(ParseMonitorOptions(args, o, usage)) << usage;
        return o;
    }
    int Run(const MonitorOptions& o) {
        return RunMonitor(o, *hrd, profile, out, err, [this](int ms) {
            sim->AdvanceMs(ms);
            if (afterTick) afterTick();
        });
    }
    PidData Stored() {
        ModeParams p;
        std::string name;
        EXPECT_TRUE(ReadModeData(profile, 1, p, name));
        return p.PBak_Pid;
    }
    std::vector<std::string> TuneLines() const {
        std::vector<std::string> v;
        for (const std::string& l : Lines(out.str()))
            if (l.rfind("AUTOTUNE ", 0) == 0) v.push_back(l);
        return v;
    }
};

// The run tunes, prints its progress and the result, stores the three coefficients into the
// preset's pressure regulator, and ends as any run ends: heater off and confirmed.
TEST(MonitorAutotune, TunesStoresAndEndsTheRun) {
    // Stored by the loop's own rule (AMIGO from the model); the dry run by Tyreus-Luyben, asked.
    for (const bool dryRun : {false, true}) {
        SCOPED_TRACE(dryRun ? "--dry-run" : "stored");
        TuneRig r;
        std::vector<QString> extra{"--autotune", "heater"};
        if (dryRun) extra.insert(extra.end(), {"--dry-run", "--autotune-rule", "tyreus-luyben"});
        EXPECT_EQ(r.Run(r.Options(extra)), 0) << r.out.str() << r.err.str();
        const std::vector<std::string> lines = r.TuneLines();
        ASSERT_GE(lines.size(), 3u) << r.out.str();
        EXPECT_EQ(lines.front().rfind("AUTOTUNE heater started: setpoint 1600, relay ", 0), 0u);
        EXPECT_NE(lines.at(1).find("AUTOTUNE heater half-periods=1 "), std::string::npos);
        const std::string result = lines.at(lines.size() - (dryRun ? 1 : 2));
        // The model line just before it, with the rule in force.
        const std::string model = lines.at(lines.size() - (dryRun ? 2 : 3));
        ProcessModel m;
        char rule[32] = {};
        ASSERT_EQ(std::sscanf(model.c_str(), "AUTOTUNE heater model K=%lf L=%lfs T=%lfs rule=%31s",
                              &m.K, &m.L, &m.T, rule),
                  4)
            << model;
        EXPECT_STREQ(rule, dryRun ? "tyreus-luyben" : "amigo");
        EXPECT_NE(result.find(std::string(" rule=") + rule), std::string::npos) << result;
        // The pressure's answer to a heater step: about 36 counts per %, 10 s, 100 s.
        EXPECT_GT(m.K, 20.0);
        EXPECT_LT(m.K, 80.0);
        EXPECT_GT(m.L, 5.0);
        EXPECT_LT(m.L, 20.0);
        EXPECT_GT(m.T, 60.0);
        EXPECT_LT(m.T, 300.0);
        double ku = 0, tu = 0, kp = 0, ki = 0, kd = -1;
        ASSERT_EQ(std::sscanf(result.c_str(),
                              "AUTOTUNE heater Ku=%lf Tu=%lfs K_Prop=%lf K_Int=%lf K_Dif=%lf", &ku,
                              &tu, &kp, &ki, &kd),
                  5)
            << result;
        EXPECT_GT(ku, 0.2);
        EXPECT_GT(tu, 20.0);
        double noise = 0, filterT = -1;
        const std::size_t at = lines.front().find("noise ");
        ASSERT_NE(at, std::string::npos) << lines.front();
        ASSERT_EQ(std::sscanf(lines.front().c_str() + at, "noise %lf", &noise), 1);
        // The noise over the whole experiment, on the line before the model's.
        const std::string done = lines.at(lines.size() - (dryRun ? 3 : 4));
        double experimentNoise = 0;
        ASSERT_EQ(
            std::sscanf(done.c_str(), "AUTOTUNE heater done: noise %lf over the wait and the relay",
                        &experimentNoise),
            1)
            << done;
        EXPECT_GT(experimentNoise, 0.5 * noise);
        EXPECT_LT(experimentNoise, 2.0 * noise);
        const std::size_t ft = result.find(" dFilterT=");
        ASSERT_NE(ft, std::string::npos) << result;
        ASSERT_EQ(std::sscanf(result.c_str() + ft, " dFilterT=%lf", &filterT), 1);
        if (dryRun) {
            EXPECT_NEAR(kp, ku / 3.2, 1e-3 * kp);
            EXPECT_EQ(filterT, 0.0) << "a rule from Ku and Tu proposes no filter";
        } else {
            // From the model and the noise as printed (4 and 3 digits, rounded again): the
            // pressure's filter of one dead time, seen by AMIGO as more dead time, and the gain
            // bounded by the noise it passes to the heater, the noise over the whole experiment.
            const AutoTuneOptions o;
            EXPECT_NEAR(filterT, o.dFilterDeadTimesPressure * m.L / 1.1, 1e-2 * filterT);
            ProcessModel seen = m;
            seen.L += filterT * 1.1;
            const PidCoefficients a =
                NoiseBoundedPi(AmigoPi(seen, 1.1), seen, experimentNoise, o.dOutputNoisePctPressure,
                               1.1, o.dNoiseIntegralFactorPressure);
            EXPECT_NEAR(kp, a.K_Prop, 1e-2 * kp);
            EXPECT_NEAR(ki, a.K_Int, 1e-2 * ki);
        }
        EXPECT_EQ(kd, 0.0);
        const PidData stored = r.Stored();
        if (dryRun) {
            EXPECT_EQ(stored.K_Prop, 10.0);
            EXPECT_EQ(stored.K_Dif, 1000.0);
            EXPECT_EQ(stored.bAntiWindup, 0);
            EXPECT_EQ(stored.dFilterT, 0.0);
        } else {
            EXPECT_EQ(lines.back(), "AUTOTUNE heater stored in preset 1");
            EXPECT_NEAR(stored.K_Prop, kp, 1e-3 * kp);
            EXPECT_NEAR(stored.K_Int, ki, 1e-3 * ki);
            EXPECT_EQ(stored.K_Dif, 0.0);
            EXPECT_EQ(stored.bAntiWindup, 1);  // proposed with the coefficients
            EXPECT_NEAR(stored.dFilterT, filterT, 1e-3 * filterT);
            EXPECT_EQ(stored.K_Int == 0.1, false);
        }
        EXPECT_EQ(r.sim->Device().Responder().power.Power[0], 0) << "the heater confirmed off";
        EXPECT_EQ(Lines(r.out.str()).back().rfind("AUTOTUNE", 0), 0u);
    }
}

// The tuner writes only the keys it owns, into the profile file as it is at the end: an edit
// made by another program during the run is kept. A preset lacking keys that the run does not
// use takes the result too, and the run says which keys are defaults.
TEST(MonitorAutotune, StoresOnlyItsKeysIntoTheFileAsItIsThen) {
    {
        SCOPED_TRACE("an edit during the run");
        TuneRig r("", /*onFile=*/true);
        int ticks = 0;
        r.afterTick = [&] {
            if (++ticks != 10) return;
            const Result edit = monitor_test::Run({KR52CTL_PATH, "--profile", r.dir / "profile.ini",
                                                   "preset", "set", "1", "dBakTMax=90"},
                                                  r.dir / "edit.err");
            EXPECT_EQ(edit.status, 0) << edit.err;
        };
        EXPECT_EQ(r.Run(r.Options({"--autotune", "heater"})), 0) << r.err.str();
        EXPECT_EQ(r.TuneLines().back(), "AUTOTUNE heater stored in preset 1");
        EXPECT_EQ(r.err.str(), "");
        QSettingsProfileStore now(QString::fromStdString(r.dir / "profile.ini"));
        EXPECT_EQ(now.GetProfileString("Mode1", "dBakTMax", ""), "   90.00");
        ModeParams p;
        std::string name;
        EXPECT_TRUE(ReadModeData(now, 1, p, name));
        EXPECT_NE(p.PBak_Pid.K_Prop, 10.0);
        EXPECT_EQ(p.PBak_Pid.K_Dif, 0.0);
    }
    {
        SCOPED_TRACE("a slot lacking keys");
        TuneRig r("", /*onFile=*/true);
        r.profile.RemoveKey("Mode1", "dSlivTDefMax");  // the heater run does not use them
        r.profile.RemoveKey("Mode1", "TBak_Pid_K_Int");
        EXPECT_EQ(r.Run(r.Options({"--autotune", "heater"})), 0) << r.err.str();
        EXPECT_EQ(r.TuneLines().back(), "AUTOTUNE heater stored in preset 1");
        EXPECT_EQ(r.err.str(),
                  "Error read\nkr52ctl: monitor: --autotune: preset 1 holds only some of its keys; "
                  "the others are defaults: dSlivTDefMax TBak_Pid_K_Int\n");
        EXPECT_NE(r.profile.GetProfileString("Mode1", "PBak_Pid_K_Prop", ""), "   10.00");
        EXPECT_FALSE(r.profile.HasKey("Mode1", "dSlivTDefMax"));
    }
}

// An experiment that does not finish stores nothing and ends with status 1; a channel the box
// does not confirm off still wins with 3.
TEST(MonitorAutotune, AnAbortStoresNothingAndExitsOne) {
    struct Case {
        const char* name;
        std::vector<QString> extra;
        const char* faults;
        int status;
        const char* reason;
    } cases[] = {
        {"ticks used up",
         {"--autotune", "heater", "--ticks", "100"},
         "",
         1,
         "monitoring was switched off"},
        {"before it started",
         {"--autotune", "heater", "--ticks", "20"},
         "",
         1,
         "the run ended first"},
        // The halt raises its alarm first, and the alarm ends the experiment.
        {"link halt", {"--autotune", "heater"}, "noreply@400-1000000", 3, "alarm: Ошибка связи"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TuneRig r(k.faults);
        MonitorOptions o = r.Options(k.extra);
        o.iOffTimeout = 0;
        EXPECT_EQ(r.Run(o), k.status) << r.out.str() << r.err.str();
        ASSERT_FALSE(r.TuneLines().empty()) << r.out.str();
        EXPECT_EQ(r.TuneLines().back(), std::string("AUTOTUNE heater aborted: ") + k.reason);
        EXPECT_EQ(r.Stored().K_Prop, 10.0);
    }
}

TEST(MonitorAutotune, RefusalsNameTheOption) {
    const struct {
        std::vector<QString> args;
        const char* err;
    } cases[] = {
        {{"--autotune", "tank", "--heater"}, "--autotune: LOOP must be heater or draw-off"},
        {{"--autotune", "heater"}, "--autotune heater needs --heater"},
        {{"--autotune", "draw-off", "--heater"}, "--autotune draw-off needs --draw-off"},
        {{"--autotune", "heater", "--heater", "--autotune-step", "0"}, "--autotune-step"},
        {{"--autotune", "heater", "--heater", "--autotune-step", "150"}, "--autotune-step"},
        {{"--heater", "--autotune-step", "10"}, "--autotune-step needs --autotune"},
        {{"--heater", "--dry-run"}, "--dry-run needs --autotune"},
        {{"--autotune", "heater", "--heater", "--autotune-rule", "pid"},
         "--autotune-rule: RULE must be amigo, simc, tyreus-luyben, ziegler-nichols or "
         "short-integral, not 'pid'"},
        {{"--autotune", "heater", "--heater", "--autotune-rule", "default"}, "not 'default'"},
        {{"--heater", "--autotune-rule", "simc"}, "--autotune-rule needs --autotune"},
    };
    for (const auto& c : cases) {
        MonitorOptions o;
        std::string usage;
        QStringList args;
        for (const QString& a : c.args) args << a;
        EXPECT_FALSE(ParseMonitorOptions(args, o, usage)) << c.err;
        EXPECT_NE(usage.find(c.err), std::string::npos) << usage;
    }
    // A mode without a regulator is refused once the preset is known: status 2, nothing sent.
    TuneRig r;
    MonitorOptions o = r.Options({"--autotune", "heater", "--set", "BakMode=1"});
    EXPECT_EQ(r.Run(o), 2);
    EXPECT_NE(r.err.str().find("--autotune heater: the mode has no regulator"), std::string::npos)
        << r.err.str();
    MonitorOptions step = r.Options({"--autotune", "heater", "--autotune-step", "12.5"});
    EXPECT_EQ(step.dAutotuneStep, 12.5);
    for (const char* name :
         {"amigo", "simc", "tyreus-luyben", "ziegler-nichols", "short-integral"}) {
        MonitorOptions rule = r.Options({"--autotune", "heater", "--autotune-rule", name});
        EXPECT_STREQ(TuneRuleName(rule.AutotuneRule), name);
    }
}

}  // namespace
