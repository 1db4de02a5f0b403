#include "remote/MqttSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "settings/ProfileStore.h"

namespace {
constexpr const char* kSection = "MQTT";
}

void LoadMqttSettings(ProfileStore& profile, MqttSettings& s) {
    ProfileTransaction t(profile);  // one state of the file
    if (!t.Ok()) {                  // the profile cannot be read now: no remote monitoring from it
        s = MqttSettings();
        return;
    }
    s.Url = profile.GetProfileString(kSection, "Url", "");
    s.Name = profile.GetProfileString(kSection, "Name", "");
    s.PasswordFile = profile.GetProfileString(kSection, "PasswordFile", "");
    s.CaFile = profile.GetProfileString(kSection, "CaFile", "");
    s.bAllowStop = profile.GetProfileInt(kSection, "bAllowStop", 0) == 1;
}

bool SaveMqttSettings(ProfileStore& profile, const MqttSettings& s) {
    ProfileTransaction t(profile);  // one whole change of the file
    if (!t.Ok()) return false;
    bool ok = profile.WriteProfileString(kSection, "Url", s.Url);
    ok = profile.WriteProfileString(kSection, "Name", s.Name) && ok;
    ok = profile.WriteProfileString(kSection, "PasswordFile", s.PasswordFile) && ok;
    ok = profile.WriteProfileString(kSection, "CaFile", s.CaFile) && ok;
    ok = profile.WriteProfileInt(kSection, "bAllowStop", s.bAllowStop ? 1 : 0) && ok;
    return t.Commit() && ok;
}

bool ParseMqttUrl(const std::string& url, MqttEndpoint& e, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = "--mqtt: " + why + ": '" + url + "'";
        return false;
    };
    MqttEndpoint r;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        r.bTls = true;
        r.iPort = 8883;
    } else {
        return fail("not mqtt://[USER@]HOST[:PORT] or mqtts://...");
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('/') != std::string::npos || rest.find('?') != std::string::npos)
        return fail("a path has no place in the URL");
    const auto at = rest.rfind('@');
    if (at != std::string::npos) {
        r.User = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (r.User.find(':') != std::string::npos)
            return fail("no password in the URL; give it in --mqtt-password-file");
        if (r.User.empty()) return fail("empty user name");
    }
    std::string port;
    if (!rest.empty() && rest.front() == '[') {  // [IPv6]:port
        const auto close = rest.find(']');
        if (close == std::string::npos) return fail("unclosed '['");
        r.Host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return fail("bad port");
            port = after.substr(1);
            if (port.empty()) return fail("bad port");
        }
    } else {
        const auto colon = rest.find(':');
        r.Host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) return fail("bad port");
        }
    }
    if (r.Host.empty()) return fail("no host");
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return fail("bad port");
        const int p = std::stoi(port);
        if (p < 1 || p > 65535) return fail("bad port");
        r.iPort = p;
    }
    e = r;
    return true;
}

std::string MqttWhere(const MqttEndpoint& e) {
    return (e.bTls ? "mqtts://" : "mqtt://") + e.Host + ":" + std::to_string(e.iPort);
}

bool ValidMqttName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string DefaultMqttName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "kr52";
    std::string name(buf);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            c = '-';
    if (name.size() > 64) name.resize(64);
    return name.empty() ? "kr52" : name;
}

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    auto fail = [&](const std::string& why) {
        error = "--mqtt-password-file: " + path + ": " + why;
        return false;
    };
    // Not waiting for the writer of a FIFO: it is refused below as not a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    // The file as opened is the one checked: no window between the check and the read.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return fail(std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return fail("not a regular file");
    }
    if (st.st_mode & (S_IRGRP | S_IROTH)) {
        close(fd);
        return fail("others can read it; make it readable by its owner only (chmod 600)");
    }
    if (st.st_uid != geteuid()) {
        close(fd);
        return fail("not owned by this user");
    }
    std::string text;
    char buf[512];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            close(fd);
            return fail(std::strerror(e));
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > 65536) {
            close(fd);
            return fail("too long for a password");
        }
    }
    close(fd);
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) return fail("empty");
    password = text;
    return true;
}

bool PrepareMqtt(const MqttSettings& s, MqttRunConfig& c, std::string& error) {
    MqttRunConfig r;
    if (!ParseMqttUrl(s.Url, r.Endpoint, error)) return false;
    r.Name = s.Name.empty() ? DefaultMqttName() : s.Name;
    if (!ValidMqttName(r.Name)) {
        error = "--mqtt-name: letters, digits, '-' and '_' only (1 to 64), not '" + r.Name + "'";
        return false;
    }
    if (!s.CaFile.empty() && !r.Endpoint.bTls) {
        error = "--mqtt-ca: needs an mqtts:// URL";
        return false;
    }
    if (!s.CaFile.empty() && access(s.CaFile.c_str(), R_OK) != 0) {
        error = "--mqtt-ca: " + s.CaFile + ": " + std::strerror(errno);
        return false;
    }
    // The TLS library opens it to read before the first tick: a FIFO would wait for a writer.
    struct stat caStat {};
    if (!s.CaFile.empty() && (stat(s.CaFile.c_str(), &caStat) != 0 || !S_ISREG(caStat.st_mode))) {
        error = "--mqtt-ca: " + s.CaFile + ": not a regular file";
        return false;
    }
    if (!s.PasswordFile.empty()) {
        if (r.Endpoint.User.empty()) {
            error = "--mqtt-password-file: needs a user in the URL (mqtt://USER@HOST)";
            return false;
        }
        if (!ReadPasswordFile(s.PasswordFile, r.Password, error)) return false;
    }
    r.CaFile = s.CaFile;
    r.bAllowStop = s.bAllowStop;
    c = std::move(r);
    return true;
}

void MqttOverrides::ApplyTo(MqttSettings& s) const {
    if (bUrl) s.Url = Values.Url;
    if (bName) s.Name = Values.Name;
    if (bPasswordFile) s.PasswordFile = Values.PasswordFile;
    if (bCaFile) s.CaFile = Values.CaFile;
    if (Values.bAllowStop) s.bAllowStop = true;
}
