#pragma once
// What one tick (or a status change between ticks) leaves behind, handed to every listener
// registered with the controller. Listeners read it and never call back into the cycle except
// through the operations made for them.
#include <chrono>
#include <cmath>
#include <string>

struct TickRecord {
    enum class Kind {
        Tick,    // a tick whose three reads succeeded: the values are this tick's
        Failed,  // a tick that read nothing (link failure) or halted on invalid data
        Status,  // the status changed between ticks (monitoring switched on or off, restart)
    };
    Kind kind = Kind::Status;
    std::chrono::system_clock::time_point Time;  // the controller's clock (virtual in rehearsals)
    int iTickNum = 0;
    // The cycle values; on a Failed or Status record those of the last successful tick.
    double TBak = 0, PBak = 0, TDef = 0, TCol = 0;
    int PowBak = 0, PowCol = 0;
    int LampTBak = -1, LampTDef = -1, LampTCol = -1;  // 1 red, 0 green, -1 unknown
    std::string Status;
    bool bStatusChanged = false;  // the status text differs from the previous record's
    bool bMonitoring = false;
    bool bLinkHalt = false;  // "Ошибка связи": the third consecutive failed tick
    bool bDataHalt = false;  // "Ошибка данных"
    std::string FailReason;  // a Failed record: the first failure of that tick
    // A Failed record whose reads succeeded but whose word of an assigned thermometer (tank,
    // dephlegmator, column, as the lamps) no thermometer can give: that word in degrees; NaN
    // where the word was a reading, and on every other record.
    double BadThermo[3] = {NAN, NAN, NAN};
    // The open data log is within a failure episode (its writes fail), and the last reason.
    bool bLogFailing = false;
    std::string LogError;
    // The loops and the parameters in force.
    bool bBakEnable = false, bSlivEnable = false;
    int BakMode = 0, SlivMode = 0;
    double dBakNagrevParam = 0, dSlivParam = 0;
    double dBakTMax = 0, dSlivTDefMax = 0, dSlivTColMax = 0;
    // What the loops sent this tick: the channel and the value, -1 when nothing was sent.
    int iHeaterChannel = -1, iHeaterSent = -1;
    int iValveChannel = -1, iValveSent = -1;
    // The powers the box reported for the heater's and the valve's channels at this tick's read
    // (what the channels really drive, whoever set them); -1 when the channel is outside the box.
    int PowBakRead = -1, PowColRead = -1;
    // The setpoints in force: a loop's regulator stepped on the tick (its relay experiment
    // counts), and the SeVal of that step. False while the loop is off, in a mode without a
    // regulator, and once monitoring is off.
    bool bBakPidStep = false, bSlivPidStep = false;
    double dBakSeVal = 0, dSlivSeVal = 0;
};

// "Датчик Тбака: недостоверное значение 432.06": the word of thermometer `which` (0 tank,
// 1 dephlegmator, 2 column), read as `degrees`, that no thermometer can give.
std::string ImplausibleThermometerText(int which, double degrees);

class TickListener {
public:
    virtual ~TickListener() = default;
    virtual void OnTickRecord(const TickRecord& record) = 0;
};
