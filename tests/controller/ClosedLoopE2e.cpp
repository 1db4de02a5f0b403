// Closed-loop runs: the controller regulates the simulated column in-process, tick by tick, on
// a virtual clock (the same run for a seed, at any machine speed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"
#include "tests/controller/RecordingView.h"

namespace {

constexpr double kTickS = kMonitorPeriodMs / 1000.0;

struct SimRig {
    MemoryProfileStore profile;
    SimSerialDriver* sim = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    RecordingView view;
    std::unique_ptr<Controller> c;

    // `requestsPerTick`: the reads and writes one tick makes; each advances the column by its
    // share of a tick.
    SimRig(SimStart start, double startHeaterPct, int requestsPerTick) {
        SimConfig cfg;
        cfg.start = start;
        cfg.dStartHeaterPct = startHeaterPct;
        cfg.iBaud = 0;
        cfg.dStepS = kTickS / requestsPerTick;
        std::string error;
        auto drv = SimSerialDriver::Create(cfg, error, true);
        EXPECT_TRUE(drv) << error;
        sim = drv.get();
        port = std::make_unique<RS232>(profile, std::move(drv));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
        c = std::make_unique<Controller>(profile, hrd.get(), &view);
    }
    void Start() {
        c->Form.Check[IDC_MONITOR] = 1;
        c->OnMonitorSwitch();
    }
    void Enable(int checkId) {
        c->Form.Check[checkId] = 1;
        if (checkId == IDC_BAK_ENABLE) c->OnBakEnable();
        if (checkId == IDC_SLIV_ENABLE) c->OnSlivEnable();
    }
    // Runs `ticks` ticks; calls `each` after every one.
    template <class F>
    void Run(int ticks, F each) {
        for (int i = 0; i < ticks; ++i) {
            c->MonitorTick(kMonitorTimerId);
            ASSERT_EQ(c->iLinkRetries, 3) << "tick " << i << ": " << c->StatusText;
            each(i);
        }
    }
};

struct Stats {
    double sum = 0, min = 1e300, max = -1e300;
    int n = 0;
    void Add(double v) {
        sum += v;
        min = std::min(min, v);
        max = std::max(max, v);
        ++n;
    }
    double Mean() const { return n ? sum / n : 0; }
};

TEST(ClosedLoop, TemperatureModeHoldsTheTankNearItsSetpoint) {
    SimRig r(SimStart::Cold, 0.0, 4);
    r.c->Form.Sel[IDC_BAK_MODE] = 3;
    r.c->Form.Text[IDC_BAK_PARAM] = "60";
    r.Enable(IDC_BAK_ENABLE);
    r.Start();
    Stats held;
    const int ticks = 12000;
    r.Run(ticks, [&](int i) {
        if (i >= ticks - 2000) held.Add(r.c->TBak);
    });
    // The default coefficients wind up on the way and overshoot; the loop settles later. The
    // readings carry the tank thermometer's noise (0.1 degC sd and a slow wander).
    EXPECT_NEAR(held.Mean(), 60.0, 0.5);
    EXPECT_GT(held.min, 58.5);
    EXPECT_LT(held.max, 61.5);
}

TEST(ClosedLoop, PressureModeHoldsThePressureInTheRegulatedUnit) {
    SimRig r(SimStart::Reflux, 50.0, 4);
    r.c->PBak_Pid.K_Prop = 0.05;
    r.c->PBak_Pid.K_Int = 0.002;
    r.c->PBak_Pid.K_Dif = 0.0;
    r.c->Form.Sel[IDC_BAK_MODE] = 2;
    r.c->Form.Text[IDC_BAK_PARAM] = "640";  // 20 mm of water, 32 counts per mm
    r.Enable(IDC_BAK_ENABLE);
    r.Start();
    Stats held;
    const int ticks = 3000;
    r.Run(ticks, [&](int i) {
        if (i >= ticks - 1000) held.Add(r.c->PBak);
    });
    // The sensor's noise is about 25 counts rms.
    EXPECT_NEAR(held.Mean(), 640.0, 10.0);
    EXPECT_GT(held.min, 500.0);
    EXPECT_LT(held.max, 780.0);
}

TEST(ClosedLoop, DrawOffKeepsTheTopTemperatureNearItsSetpoint) {
    // A 40 % heater: the draw that holds 79.0 is then about 2 L/h and the tank strips slowly
    // over the run (at 60 % it strips within it, whatever the regulator does).
    SimRig r(SimStart::Reflux, 40.0, 5);
    // Coefficients chosen by hand for this loop; the defaults swing the top
    // across the reflux pinch.
    r.c->TClapan_Pid.K_Prop = 12.0;
    r.c->TClapan_Pid.K_Int = 0.01;
    r.c->TClapan_Pid.K_Dif = 0.0;
    r.c->Form.Sel[IDC_BAK_MODE] = 1;
    r.c->Form.Text[IDC_BAK_PARAM] = "40";
    r.Enable(IDC_BAK_ENABLE);
    r.c->Form.Sel[IDC_SLIV_MODE] = 2;
    r.c->Form.Text[IDC_SLIV_PARAM] = "79.0";
    r.c->Form.Check[IDC_BREZENHEM] = 1;
    r.c->Form.Text[IDC_SLIV_TDEFMAX] = "85";
    r.Enable(IDC_SLIV_ENABLE);
    r.Start();
    Stats held;
    int opened = 0;
    const int ticks = 9000;  // under three hours: the tank strips as the product leaves
    r.Run(ticks, [&](int i) {
        if (i >= ticks - 2000) {
            held.Add(r.c->TDef);
            opened += r.c->PowCol == 100;
        }
    });
    // At full reflux the top settles near 78.2; holding 79.0 takes a real draw-off.
    EXPECT_NEAR(held.Mean(), 79.0, 0.2);
    EXPECT_GT(held.min, 78.4);
    EXPECT_LT(held.max, 80.0);
    EXPECT_GT(opened, 20);
    EXPECT_LT(opened, 1980);
}

// The README's first run, in its order: modes, setpoints and coefficients while monitoring is
// off, the log level before "Запись файла", then monitoring and both loops. The heater settles
// (it does not swing between 0 and 100 %), the valve draws, the column thermometer comes to its
// setpoint and the top stays below its cut.
TEST(ClosedLoop, TheReadmeFirstRunSettlesAndDraws) {
    SimRig r(SimStart::Reflux, 70.0, 5);
    Controller& c = *r.c;
    c.Form.Sel[IDC_BAK_MODE] = 2;
    c.Form.Text[IDC_BAK_PARAM] = "1580";
    c.PBak_Pid.K_Prop = 0.12;  // what the coefficient dialog's OK stores
    c.PBak_Pid.K_Int = 0.0015;
    c.PBak_Pid.K_Dif = 0.0;
    c.Form.Sel[IDC_SLIV_MODE] = 3;
    c.Form.Text[IDC_SLIV_PARAM] = "78.8";
    c.Form.Check[IDC_BREZENHEM] = 1;
    c.TClapan_Pid.K_Prop = 146.8;
    c.TClapan_Pid.K_Int = 0.5273;
    c.TClapan_Pid.K_Dif = 0.0;

    const std::string log = ::testing::TempDir() + "readme-first-run.txt";
    ASSERT_TRUE(c.Form.IsEnabled(IDC_OUT_TYPE)) << "the level is chosen first";
    c.Form.Sel[IDC_OUT_TYPE] = 2;
    r.view.saveFileAnswer = true;
    r.view.saveFilePath = log;
    c.Form.Check[IDC_FILE_WRITE] = 1;
    c.OnDataFileSwitch();
    ASSERT_TRUE(c.DataFileOpen());
    EXPECT_FALSE(c.Form.IsEnabled(IDC_OUT_TYPE));
    EXPECT_EQ(c.iOutType, 2);

    r.Start();
    EXPECT_FALSE(c.Form.IsEnabled(IDC_BAK_MODE)) << "locked while monitoring runs";
    EXPECT_FALSE(c.Form.IsEnabled(IDC_PID_BAK));
    r.Enable(IDC_BAK_ENABLE);
    r.Enable(IDC_SLIV_ENABLE);
    ASSERT_TRUE(c.bBakEnable && c.bSlivEnable);

    Stats power, pressure, top, column;
    int opened = 0, extremes = 0;
    const int ticks = 3300;  // an hour
    r.Run(ticks, [&](int i) {
        top.Add(c.TDef);
        if (i >= ticks / 2) column.Add(c.TCol);
        opened += c.PowCol == 100;
        if (i < 100) return;
        power.Add(c.PowBak);
        pressure.Add(c.PBak);
        extremes += c.PowBak == 0 || c.PowBak == 100;
    });
    EXPECT_EQ(extremes, 0);
    EXPECT_GT(power.min, 55.0);
    EXPECT_LT(power.max, 90.0);
    EXPECT_NEAR(pressure.Mean(), 1580.0, 10.0);
    EXPECT_LT(top.max, c.dSlivTDefMax) << "the cut never had to act";
    // The dephlegmator stays near the azeotrope while the draw-off works up towards the reflux
    // pinch, where its temperature begins to move.
    EXPECT_GT(top.Mean(), 78.15);
    EXPECT_LT(top.Mean(), 78.4);
    EXPECT_GT(opened, ticks / 100);
    EXPECT_LT(opened, ticks / 2);
    EXPECT_NEAR(column.Mean(), 78.8, 0.05);
    c.Form.Check[IDC_FILE_WRITE] = 0;
    c.OnDataFileSwitch();
    std::remove(log.c_str());
}

}  // namespace
