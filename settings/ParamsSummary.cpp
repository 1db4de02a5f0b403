#include "settings/CNumber.h"
#include "settings/ModeParams.h"

namespace {

// "%6.2f" where that text reads back as the value, else the shortest exact text (as the window's
// fields show it): a K_Int of 0.0015 is not printed as "  0.00", which reads as no integral term.
std::string Real(double v) { return FormatExactReal(v, 6); }

std::string PidLine(const char* name, const PidData& r) {
    return std::string(name) + " PID params:K_Prop=" + Real(r.K_Prop) + "; K_Int=" + Real(r.K_Int) +
           "; K_Dif=" + Real(r.K_Dif) + "; dHLim=" + Real(r.dHLim) +
           "; dLowLim=" + Real(r.dLowLim) + "; dOutHLim=" + Real(r.dOutHLim) +
           "; dOutLLim=" + Real(r.dOutLLim) + "; " + CFormat("bOutInverse=%d\n", r.bOutInverse);
}

}  // namespace

std::string FormatParamsSummary(const ModeParams& p, int level) {
    std::string text;
    text += CFormat("Bak mode=%d;", p.BakMode);
    text += std::string(BakModeName(p.BakMode)) + "=" + Real(p.dBakNagrevParam) + "; ";
    text += "dBakTMax=" + Real(p.dBakTMax) + ";\n";
    text += CFormat("Sliv mode=%d;", p.SlivMode);
    text += std::string(SlivModeName(p.SlivMode)) + "=" + Real(p.dSlivParam) + ";";
    text += "dSlivTColMax=" + Real(p.dSlivTColMax) + "; ";
    text += "dSlivTDefMax=" + Real(p.dSlivTDefMax) + "\n";
    if (level >= 2) {
        text += PidLine("PBak", p.PBak_Pid);
        text += PidLine("TBak", p.TBak_Pid);
        text += PidLine("TClapan", p.TClapan_Pid);
        text += CFormat("Brezenhem params:bBrezenhem=%d; ", p.bBrezenhem);
        text += CFormat("iBrezPeriod=%d\n", p.iBrezPeriod);
    }
    return text;
}
