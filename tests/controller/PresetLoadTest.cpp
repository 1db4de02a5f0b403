// Loading a mode preset into a controller whose loops are on.
#include <gtest/gtest.h>

#include "settings/ModeParams.h"
#include "tests/controller/ControllerRig.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;

// Both loops on in mode 1 and driving their channels; then a preset with the given modes is
// loaded.
TEST(PresetLoad, AModeOfZeroSwitchesItsLoopOff) {
    const struct {
        int bakMode, slivMode;
        Writes sent;
        int bakOn, slivOn;
    } cases[] = {
        {0, 1, {{0, 0}}, 0, 1},
        {1, 0, {{1, 0}}, 1, 0},
        {0, 0, {{0, 0}, {1, 0}}, 0, 0},  // heater first
        {1, 1, {}, 1, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.bakMode) + " " + std::to_string(k.slivMode));
        ControllerRig r;
        r.box.Temp = TemperatureData{{20 * 16, 20 * 16, 20 * 16, 20 * 16}};
        r.c->Form.Sel[IDC_BAK_MODE] = 1;
        r.c->Form.Text[IDC_BAK_PARAM] = "40";
        r.c->Form.Check[IDC_BAK_ENABLE] = 1;
        r.c->Form.Sel[IDC_SLIV_MODE] = 1;
        r.c->Form.Text[IDC_SLIV_PARAM] = "100";
        r.c->Form.Check[IDC_SLIV_ENABLE] = 1;
        r.Start();
        r.Tick();
        r.Stop();  // the mode manager opens between runs; the channels keep their power
        ASSERT_EQ(r.ChanWrites(), (Writes{{0, 40}, {1, 100}}));

        ModeParams p;
        p.BakMode = k.bakMode;
        p.SlivMode = k.slivMode;
        p.dBakNagrevParam = 30.0;
        p.dBakTMax = 91.5;
        std::string name;
        ASSERT_TRUE(WriteModeData(r.profile, 6, p, name));
        const std::size_t mark = r.Mark();
        ASSERT_TRUE(ReadModeData(r.profile, 6, *r.c, name));
        r.c->OnPresetLoaded();

        EXPECT_EQ(r.ChanWrites(mark), k.sent);
        EXPECT_EQ(r.c->bBakEnable, k.bakOn);
        EXPECT_EQ(r.c->bSlivEnable, k.slivOn);
        EXPECT_EQ(r.c->Form.GetCheck(IDC_BAK_ENABLE), k.bakOn);
        EXPECT_EQ(r.c->Form.GetCheck(IDC_SLIV_ENABLE), k.slivOn);
        // The loaded set stands: the handlers did not take the old one back from the form.
        EXPECT_EQ(r.c->BakMode, k.bakMode);
        EXPECT_EQ(r.c->SlivMode, k.slivMode);
        EXPECT_EQ(r.c->dBakTMax, 91.5);
        EXPECT_EQ(r.c->Form.GetText(IDC_BAK_TMAX), " 91.50");
        EXPECT_EQ(r.c->Form.GetSel(IDC_BAK_MODE), k.bakMode);
    }
}

}  // namespace
