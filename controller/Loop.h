#pragma once
// The two regulated loops, and every name each goes by.
#include <string>

enum class Loop { Heater, DrawOff };

// "heater", "draw-off": the loop on the command line and in the output lines.
const char* LoopName(Loop loop);
// "heater", "valve": the device on the loop's power channel, as the switch-off names it.
const char* LoopDeviceName(Loop loop);
// "нагреватель", "клапан отбора": the loop in the program's own texts (the "off" alarm).
const char* LoopCaption(Loop loop);
// The loop whose LoopName is `name`; false for any other word.
bool LoopFromName(const std::string& name, Loop& loop);
