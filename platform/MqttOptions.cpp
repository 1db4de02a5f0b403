/*
 * Turns one option table into the parser's option list, then copies the parsed values into
 * MqttOverrides and checks their form. The parser must hold these options and have parsed the
 * command line before ReadMqttOptions runs. That function stops at the first bad value, so on
 * false the overrides are only partly filled.
 */
#include "platform/MqttOptions.h"

namespace {

struct MqttOption {
    const char* name;
    const char* value;  // nullptr: a switch
    const char* windowHelp;
    const char* monitorHelp;
};

// ReadMqttOptions looks these names up as its own literals, so a rename must be made in both
// places; Qt reports an undeclared name as not set.
const MqttOption kMqttOptions[] = {
    {"mqtt", "URL",
     "Publish to the MQTT broker at URL (mqtt://[USER@]HOST[:PORT] or mqtts://...) for this run; "
     "the profile's \"MQTT...\" settings otherwise.",
     "Publish to the MQTT broker at URL (mqtt://[USER@]HOST[:PORT] or mqtts://...)."},
    {"mqtt-name", "NAME", "The column's name in the MQTT topics.",
     "The column's name in the topics."},
    {"mqtt-password-file", "FILE",
     "Read the broker password from FILE (readable by its owner only).",
     "Read the broker password from FILE (owner-only)."},
    {"mqtt-ca", "FILE", "Verify an mqtts broker with the CA in FILE.",
     "Verify an mqtts broker with the CA in FILE."},
    {"mqtt-allow-stop", nullptr, "Accept heater_off and drawoff_off on kr52/NAME/cmd.",
     "Accept heater_off and drawoff_off on kr52/NAME/cmd."},
};

}  // namespace

QList<QCommandLineOption> MqttCommandLineOptions(MqttOptionsOf program) {
    QList<QCommandLineOption> options;
    for (const MqttOption& m : kMqttOptions) {
        const QString help =
            QString::fromUtf8(program == MqttOptionsOf::Window ? m.windowHelp : m.monitorHelp);
        // The value name is what makes Qt expect an argument; without it the option is a plain
        // switch.
        if (m.value)
            options.append(QCommandLineOption(QString::fromLatin1(m.name), help,
                                              QString::fromLatin1(m.value)));
        else
            options.append(QCommandLineOption(QString::fromLatin1(m.name), help));
    }
    return options;
}

bool ReadMqttOptions(const QCommandLineParser& p, MqttOptionsOf program, MqttOverrides& o,
                     std::string& error) {
    const bool monitor = program == MqttOptionsOf::Monitor;
    MqttSettings& v = o.Values;
    // The flag separates an option given with an empty value from one not given, since value() is
    // empty for both.
    o.bUrl = p.isSet(QStringLiteral("mqtt"));
    v.Url = p.value(QStringLiteral("mqtt")).toStdString();
    // Parsed only to check the form: the endpoint is dropped and the URL text is what is kept.
    MqttEndpoint endpoint;
    if (o.bUrl && !ParseMqttUrl(v.Url, endpoint, error)) return false;
    o.bName = p.isSet(QStringLiteral("mqtt-name"));
    v.Name = p.value(QStringLiteral("mqtt-name")).toStdString();
    if (o.bName && !ValidMqttName(v.Name)) {
        error = std::string("--mqtt-name: letters, digits, '-' and '_' only") +
                (monitor ? " (1 to 64)" : "") + ", not '" + v.Name + "'";
        return false;
    }
    o.bPasswordFile = p.isSet(QStringLiteral("mqtt-password-file"));
    v.PasswordFile = p.value(QStringLiteral("mqtt-password-file")).toStdString();
    o.bCaFile = p.isSet(QStringLiteral("mqtt-ca"));
    v.CaFile = p.value(QStringLiteral("mqtt-ca")).toStdString();
    // A switch has no value to check and no separate flag here: not given simply reads as false.
    v.bAllowStop = p.isSet(QStringLiteral("mqtt-allow-stop"));
    // Empty file names are refused for the monitor alone; for the window, an empty --mqtt-ca
    // returns true with bCaFile set and CaFile empty.
    if (!monitor) return true;
    if (o.bPasswordFile && v.PasswordFile.empty()) {
        error = "--mqtt-password-file: empty file name";
        return false;
    }
    if (o.bCaFile && v.CaFile.empty()) {
        error = "--mqtt-ca: empty file name";
        return false;
    }
    return true;
}
