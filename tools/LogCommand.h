#pragma once
// `kr52ctl log info FILE` and `kr52ctl log export FILE [--run N] -o OUT.xlsx|OUT.csv`: a data log
// read back, without the device.
#include <string>
#include <vector>

struct CtlCommandInfo;
struct LogFile;

// Each run of the log: start, stop, level, records, missing ticks, min/max of the temperatures.
std::string LogInfoText(const std::string& path, const LogFile& log);

// The `log` entry of kr52ctl.
std::vector<CtlCommandInfo> LogCommands();
