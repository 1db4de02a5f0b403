#pragma once
// The command-line options of the in-process simulated KR7052, shared by kr52ctl and kr52.
//
//   --simulate             use the simulated device instead of a serial port
//   --sim-speed X          simulated seconds per wall-clock second, X > 0 (default 10)
//   --sim-seed N           seed of the sensor noise and the random faults (default 1)
//   --sim-start STAGE      cold | hot | reflux (default hot)
//   --sim-faults SPEC      KIND[@p=P|@N-M][,...], KIND one of noreply, late, badheader, badsum,
//                          short, garbage, unplug[:SECONDS], noswitch[:CHANNEL] (a channel
//                          write answered but not carried out)
//   --sim-press-noise X …  the disturbances of sim/Disturbances.h (noise scales, mains, air
//                          pressure, cooling water, vapour lag and dead time, hold-up, flooding)
//
// The default (hot start at speed 10) shows a newcomer a moving column at once: the tank starts
// 2 degC below its boiling point with the heater channel (0) at 70 %, so the tank temperature
// climbs from the first tick, boiling starts after about 13 wall seconds and the column and
// dephlegmator thermometers reach the azeotrope (78.2 degC) within the first 30 seconds.
// The in-process device paces nothing: replies arrive at once (no line time).
#include <QString>
#include <memory>

class QCommandLineParser;
class SerialDriver;

// Adds the options above to `parser`.
void AddSimOptions(QCommandLineParser& parser);
// True when --simulate was given.
bool SimRequested(const QCommandLineParser& parser);
// Builds the in-process device from the parsed options; the device name passed to its Open is
// ignored. On a bad value returns nullptr and puts a message naming the option into `error`.
std::unique_ptr<SerialDriver> MakeSimDriver(const QCommandLineParser& parser, QString& error);
