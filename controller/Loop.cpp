#include "controller/Loop.h"

const char* LoopName(Loop loop) { return loop == Loop::Heater ? "heater" : "draw-off"; }

const char* LoopDeviceName(Loop loop) { return loop == Loop::Heater ? "heater" : "valve"; }

const char* LoopCaption(Loop loop) {
    return loop == Loop::Heater ? "нагреватель" : "клапан отбора";
}

bool LoopFromName(const std::string& name, Loop& loop) {
    for (Loop l : {Loop::Heater, Loop::DrawOff})
        if (name == LoopName(l)) {
            loop = l;
            return true;
        }
    return false;
}
