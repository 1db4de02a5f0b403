#pragma once
// The five MQTT options of the window and of `kr52ctl monitor`, declared once: their names,
// values, each program's help texts, and the check of their form. The password file is read
// only when the run starts.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <string>

#include "remote/MqttSettings.h"

enum class MqttOptionsOf { Window, Monitor };

QList<QCommandLineOption> MqttCommandLineOptions(MqttOptionsOf program);
// The options given on the parsed command line, their form checked; false with the usage
// message naming the bad one.
bool ReadMqttOptions(const QCommandLineParser& p, MqttOptionsOf program, MqttOverrides& o,
                     std::string& error);
