#include "settings/CNumber.h"
#include "settings/ModeParams.h"

namespace {

std::string PidLine(const char* name, const PidData& r) {
    return CFormat("%s PID params:K_Prop=%6.2f; ", name, r.K_Prop) +
           CFormat("K_Int=%6.2f; ", r.K_Int) + CFormat("K_Dif=%6.2f; ", r.K_Dif) +
           CFormat("dHLim=%6.2f; ", r.dHLim) + CFormat("dLowLim=%6.2f; ", r.dLowLim) +
           CFormat("dOutHLim=%6.2f; ", r.dOutHLim) + CFormat("dOutLLim=%6.2f; ", r.dOutLLim) +
           CFormat("bOutInverse=%d\n", r.bOutInverse);
}

}  // namespace

std::string FormatParamsSummary(const ModeParams& p, int level) {
    std::string text;
    text += CFormat("Bak mode=%d;", p.BakMode);
    text += CFormat("%s=%6.2f; ", BakModeName(p.BakMode), p.dBakNagrevParam);
    text += CFormat("dBakTMax=%6.2f;\n", p.dBakTMax);
    text += CFormat("Sliv mode=%d;", p.SlivMode);
    text += CFormat("%s=%6.2f;", SlivModeName(p.SlivMode), p.dSlivParam);
    text += CFormat("dSlivTColMax=%6.2f; ", p.dSlivTColMax);
    text += CFormat("dSlivTDefMax=%6.2f\n", p.dSlivTDefMax);
    if (level >= 2) {
        text += PidLine("PBak", p.PBak_Pid);
        text += PidLine("TBak", p.TBak_Pid);
        text += PidLine("TClapan", p.TClapan_Pid);
        text += CFormat("Brezenhem params:bBrezenhem=%d; ", p.bBrezenhem);
        text += CFormat("iBrezPeriod=%d\n", p.iBrezPeriod);
    }
    return text;
}
