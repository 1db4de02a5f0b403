// The five MQTT options of the window and of kr52ctl monitor, declared once: the same names
// for both, each program's help and messages, and the values replacing the profile's keys.
#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QStringList>

#include "platform/MqttOptions.h"

namespace {

// Uses parse(), which returns false on a bad command line, where process() would end the test
// program. It takes the first argument for the program's name, hence the added "prog". Text from
// the parser and from ReadMqttOptions comes back through the same error string.
bool Read(MqttOptionsOf program, const QStringList& args, MqttOverrides& o, std::string& error) {
    QCommandLineParser p;
    p.addOptions(MqttCommandLineOptions(program));
    if (!p.parse(QStringList{QStringLiteral("prog")} + args)) {
        error = p.errorText().toStdString();
        return false;
    }
    return ReadMqttOptions(p, program, o, error);
}

TEST(MqttOptions, BothProgramsCheckTheFormWithTheirOwnMessages) {
    // One row is one command line with the exact message expected from each program. The two
    // differ on purpose: an empty file name, as in "--mqtt-ca=", passes in the window and is
    // refused by the monitor.
    const struct {
        QStringList args;
        const char* window;   // nullptr: accepted
        const char* monitor;  // nullptr: accepted
    } cases[] = {
        {{"--mqtt", "bogus://x"},
         "--mqtt: not mqtt://[USER@]HOST[:PORT] or mqtts://...: 'bogus://x'",
         "--mqtt: not mqtt://[USER@]HOST[:PORT] or mqtts://...: 'bogus://x'"},
        {{"--mqtt-name", "b@d"},
         "--mqtt-name: letters, digits, '-' and '_' only, not 'b@d'",
         "--mqtt-name: letters, digits, '-' and '_' only (1 to 64), not 'b@d'"},
        {{"--mqtt-password-file="}, nullptr, "--mqtt-password-file: empty file name"},
        {{"--mqtt-ca="}, nullptr, "--mqtt-ca: empty file name"},
        {{"--mqtt", "mqtt://u@host:1884", "--mqtt-name", "c1", "--mqtt-allow-stop"},
         nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        for (MqttOptionsOf program : {MqttOptionsOf::Window, MqttOptionsOf::Monitor}) {
            const char* want = program == MqttOptionsOf::Window ? c.window : c.monitor;
            // Fresh for each program, so neither a value nor a message carries over from the run
            // before.
            MqttOverrides o;
            std::string error;
            EXPECT_EQ(Read(program, c.args, o, error), want == nullptr) << error;
            if (want) {
                EXPECT_EQ(error, want);
            }
        }
    }
}

TEST(MqttOptions, EachGivenOptionReplacesItsProfileKeyOnly) {
    MqttOverrides o;
    std::string error;
    ASSERT_TRUE(Read(MqttOptionsOf::Monitor, {"--mqtt-name", "c1", "--mqtt-allow-stop"}, o, error))
        << error;
    // True through the name and the stop flag alone, as no --mqtt was given.
    EXPECT_TRUE(o.AnyButUrl());
    // In order: URL, name, password file, CA file, stop flag. Name and flag differ from what the
    // command line gives, so a replacement is visible; the other three must come through as they
    // are.
    MqttSettings s{"mqtt://profile", "profile-name", "/profile/pw", "/profile/ca", false};
    o.ApplyTo(s);
    EXPECT_EQ(s.Url, "mqtt://profile");
    EXPECT_EQ(s.Name, "c1");
    EXPECT_EQ(s.PasswordFile, "/profile/pw");
    EXPECT_EQ(s.CaFile, "/profile/ca");
    EXPECT_TRUE(s.bAllowStop);
    MqttOverrides none;
    ASSERT_TRUE(Read(MqttOptionsOf::Window, {}, none, error)) << error;
    EXPECT_FALSE(none.AnyButUrl());
    // Starts from the settings already changed above, so with no options given the name must
    // remain "c1", not fall back to "profile-name".
    MqttSettings kept = s;
    none.ApplyTo(kept);
    EXPECT_EQ(kept.Name, s.Name);
    EXPECT_EQ(kept.Url, s.Url);
}

// The same five names, a value where the option takes one, each with its program's help.
TEST(MqttOptions, TheSameNamesForBothWithEachProgramsHelp) {
    const QList<QCommandLineOption> w = MqttCommandLineOptions(MqttOptionsOf::Window);
    const QList<QCommandLineOption> m = MqttCommandLineOptions(MqttOptionsOf::Monitor);
    // Fatal if wrong, because the loop below indexes both lists up to 4.
    ASSERT_EQ(w.size(), 5);
    ASSERT_EQ(m.size(), 5);
    const char* names[] = {"mqtt", "mqtt-name", "mqtt-password-file", "mqtt-ca", "mqtt-allow-stop"};
    for (int i = 0; i < 5; ++i) {
        // Comparing the whole list also rules out a second name or a short form.
        EXPECT_EQ(w[i].names(), QStringList{QString::fromLatin1(names[i])});
        EXPECT_EQ(m[i].names(), w[i].names());
        EXPECT_EQ(m[i].valueName(), w[i].valueName());
        // Only the last one, mqtt-allow-stop at index 4, is a bare flag; the others name a value.
        EXPECT_EQ(w[i].valueName().isEmpty(), i == 4);
    }
    EXPECT_EQ(w[1].description(), "The column's name in the MQTT topics.");
    EXPECT_EQ(m[1].description(), "The column's name in the topics.");
}

}  // namespace
