#pragma once
// Where and as whom the column is published: the profile section "MQTT", the URL, the column's
// name and the password file.
#include <map>
#include <string>

#include "settings/ModeParams.h"

class ProfileStore;

struct MqttSettings {
    std::string Url;           // mqtt://[USER@]HOST[:PORT] or mqtts://...; empty: no publishing
    std::string Name;          // the column's name in the topics; empty: the host name
    std::string PasswordFile;  // the file holding the password; the password itself is never kept
    std::string CaFile;        // the certificate authority of an mqtts broker; empty: the system's
    bool bAllowStop = false;   // accept heater_off and drawoff_off on kr52/NAME/cmd
};

// The MQTT options of a command line (--mqtt, --mqtt-name, --mqtt-password-file, --mqtt-ca,
// --mqtt-allow-stop): each one given replaces its key of the profile for the run.
struct MqttOverrides {
    MqttSettings Values;
    bool bUrl = false, bName = false, bPasswordFile = false, bCaFile = false;
    // Any option but --mqtt itself.
    bool AnyButUrl() const { return bName || bPasswordFile || bCaFile || Values.bAllowStop; }
    void ApplyTo(MqttSettings& s) const;
};

// Section "MQTT": keys Url, Name, PasswordFile, CaFile, bAllowStop. Absent keys read as the
// defaults above. Save reports whether every key was written.
void LoadMqttSettings(ProfileStore& profile, MqttSettings& s);
bool SaveMqttSettings(ProfileStore& profile, const MqttSettings& s);

struct MqttEndpoint {
    bool bTls = false;
    std::string Host;
    int iPort = 1883;
    std::string User;  // empty: anonymous
};

// Parses mqtt://[USER@]HOST[:PORT] and mqtts://...; the port defaults to 1883 and 8883. A
// password in the URL is refused (it would show in the process list and the profile).
bool ParseMqttUrl(const std::string& url, MqttEndpoint& endpoint, std::string& error);

// "mqtt://HOST:PORT" or "mqtts://HOST:PORT".
std::string MqttWhere(const MqttEndpoint& endpoint);

// Letters, digits, '-' and '_' only, 1 to 64 characters.
bool ValidMqttName(const std::string& name);
// The host name made into a valid column name (its first label; other characters become '-').
std::string DefaultMqttName();

// Reads the password: the file's first line. Refused, with a message naming the file, unless it
// is a regular file that only its owner can read.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error);

// Everything a run needs, checked: the endpoint, the name, the password read. False with a
// message naming what is wrong.
struct MqttRunConfig {
    MqttEndpoint Endpoint;
    SensUnits Units;  // of the discovery's sensors
    std::string Name;
    std::string Password;
    std::string CaFile;
    bool bAllowStop = false;
    // Home Assistant's names of the entities, by their keys ("TBak", "status", "lampTDef", ...),
    // in the language of the window that starts the session; a key not here keeps the Russian.
    std::map<std::string, std::string> EntityNames;
    // How often the sender looks for the latest state by itself, instead of being woken by each
    // tick; under half the tick, so every tick's state still goes out. 0: woken for each.
    int iStatePollMs = 100;
};
bool PrepareMqtt(const MqttSettings& s, MqttRunConfig& config, std::string& error);
