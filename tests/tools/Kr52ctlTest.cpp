/*
 * Runs kr52ctl as a child process and checks its exit status, its two output streams and the bytes
 * it puts on the line. The fixture gives the program one end of a pseudo-terminal, and at the
 * other end a peer passes request frames to a scripted device that records them and makes the
 * replies. A test sets up the device, starts the serving, runs a command line and then compares
 * texts and recorded frames. The statuses expected here are 0 for success, 1 for a port, device or
 * output failure, 2 for a usage error and 3 for a switch-off that was not confirmed. Some tests
 * use the program's own simulated box instead and need no peer.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "tests/support/FakeKr7052.h"
#include "tests/support/PtyPeer.h"
#include "tests/tools/CtlRunner.h"

using namespace ctl_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

class Kr52ctl : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, so the template has to be a writable array. The profile
    // path is only a name at this point: no file exists there until a run of kr52ctl saves one,
    // which the usage error test relies on.
    void SetUp() override {
        char tmpl[] = "/tmp/kr52ctl-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        profile_ = dir_ + "/profile.ini";
        ASSERT_TRUE(peer_.Ok());
    }
    // The handlers given to the peer capture the fixture and use mutex_ and device_. Those members
    // are declared after peer_ and so are destroyed before it, which is why the serving is stopped
    // here and not left to the destructors.
    void TearDown() override {
        peer_.Stop();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // The scripted device answers on the pty; `device_` is only touched under `mutex_`.
    void ServeDevice() {
        peer_.ServeFrames([this](const Bytes& request) {
            std::lock_guard<std::mutex> g(mutex_);
            return device_.Answer(request);
        });
    }
    // Returns a copy made under the lock, so a test can compare it while the device goes on
    // answering.
    std::vector<Bytes> Requests() {
        std::lock_guard<std::mutex> g(mutex_);
        return device_.Requests;
    }

    // Runs kr52ctl --profile P --port <pty> ARGS.
    Result Run(std::vector<std::string> args, bool withPort = true) {
        // The port goes in ahead of the arguments because kr52ctl reads global options only before
        // COMMAND. With empty args the command line ends after the port, which is how the missing
        // command is tested.
        std::vector<std::string> argv = {KR52CTL_PATH, "--profile", profile_};
        if (withPort) {
            argv.push_back("--port");
            argv.push_back(peer_.SlaveName());
        }
        argv.insert(argv.end(), args.begin(), args.end());
        return Exec(argv);
    }

    // Starts argv with stdout to `outPath` (default: a file read back by Exec) and stderr to a
    // file; returns the process id, or -1.
    pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath = "",
                const std::string& errName = "err") {
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);  // never the real user profile
        // This does not wait for the child, so the caller has to reap it. A child that runs beside
        // others needs its own outPath and errName, since each start truncates the files it names.
        return SpawnTo(argv, outPath.empty() ? dir_ + "/out" : outPath, dir_ + "/" + errName);
    }

    // Runs argv to its end with stdout to `outPath` (an extra file when empty).
    Result ExecTo(const std::vector<std::string>& argv, const std::string& outPath) {
        Result r;
        const pid_t pid = Spawn(argv, outPath);
        if (pid < 0) return r;
        r.status = WaitStatus(pid);
        // Only the default file is read back. With /dev/full as outPath, reading would deliver
        // zero bytes without end, so r.out stays empty there.
        if (outPath.empty()) r.out = Slurp(dir_ + "/out");
        r.err = Slurp(dir_ + "/err");
        return r;
    }

    // The variables are set in the test process itself and reach the child through environ. The
    // out and err files are truncated at each start, so a result holds one run's text and runs
    // must follow one another. Status -1 means that the program could not be started or did not
    // exit by itself.
    Result Exec(const std::vector<std::string>& argv) {
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);  // never the real user profile
        ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);    // nor the real alarm journal
        return RunTo(argv, dir_ + "/out", dir_ + "/err");
    }

    PtyPeer peer_;
    std::mutex mutex_;
    FakeKr7052 device_;
    std::string dir_, profile_;
};

}  // namespace

TEST_F(Kr52ctl, EachCommandSendsItsFrameAndPrintsItsResult) {
    // Values are set before the serving starts, so no lock is needed yet. Adc[2] and Temp[2] are
    // left alone and are expected to print as 0.
    device_.Power = PowerData{{10, 20, 30, 40}, 50, 60};
    device_.Adc.Adc[0] = 0x1234;
    device_.Adc.Adc[1] = 32;
    device_.Adc.Adc[3] = 65535;
    device_.Temp.Temp[0] = -16;
    device_.Temp.Temp[1] = 400;
    device_.Temp.Temp[3] = 1;
    ServeDevice();
    struct Case {
        std::vector<std::string> args;
        std::string out;
        Bytes request;
    };
    // The second line of read-adc is the raw value divided by 32 and cut: 4660 gives 145, 65535
    // gives 2047. The second line of read-temp is in sixteenths: -16 gives -1.00, 1 gives 0.06. In
    // the frames, the low four bits of the first byte count the payload, and the last byte brings
    // the sum to 0xFF modulo 256: 0x92 + 0x01 + 0x64 + 0x08 = 0xFF. The EEPROM address goes low
    // byte first, so address 1 is 0x01 0x00.
    const Case cases[] = {
        {{"read-power"}, "10 20 30 40 50 60\n", {0x20, 0xDF}},
        {{"read-adc"}, "4660 32 0 65535\n145 1 0 2047\n", {0x00, 0xFF}},
        {{"read-temp"}, "-16 400 0 1\n-1.00 25.00 0.00 0.06\n", {0x10, 0xEF}},
        {{"write-power", "10", "20", "30", "40", "50", "60"},
         "",
         {0x86, 0x0A, 0x14, 0x1E, 0x28, 0x32, 0x3C, 0xA7}},
        {{"write-channel", "1", "100"}, "", {0x92, 0x01, 0x64, 0x08}},
        {{"beep"}, "", {0xA0, 0x5F}},
        {{"write-eeprom", "1", "50", "60"}, "", {0xC4, 0x01, 0x00, 0x32, 0x3C, 0xCC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // The device keeps the requests of all cases, so the count before the run shows that this
        // command sent exactly one frame, with no retry or extra query.
        const std::size_t before = Requests().size();
        Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        const auto req = Requests();
        ASSERT_EQ(req.size(), before + 1);
        EXPECT_EQ(req.back(), c.request);
    }
    // The settings were saved at exit, but the --port path was not.
    const std::string ini = Slurp(profile_);
    EXPECT_NE(ini.find("BaudRate=9600"), std::string::npos) << ini;
    EXPECT_EQ(ini.find(peer_.SlaveName()), std::string::npos) << ini;
}

TEST_F(Kr52ctl, DeviceFailuresExitOneWithTheReason) {
    ServeDevice();
    struct Case {
        FaultKind fault;
        const char* command;
        std::string err;
    };
    // The 8 bytes of a power reply are the header, six values and the checksum.
    const Case cases[] = {
        {FaultKind::NoReply, "read-power",
         "kr52ctl: read-power: no reply from the box on " + peer_.SlaveName() + "\n"},
        {FaultKind::Short, "read-power", "kr52ctl: read-power: short reply (7 of 8 bytes)\n"},
        {FaultKind::BadHeader, "beep", "kr52ctl: beep: wrong header 0xA1 (expected 0xA0)\n"},
        {FaultKind::BadSum, "read-adc", "kr52ctl: read-adc: bad checksum (bytes add up to 0xFE)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        {
            // The peer's handler reads the fault through device_, so changing it while the device
            // is being served needs the same lock.
            std::lock_guard<std::mutex> g(mutex_);
            device_.fault = c.fault;
        }
        Result r = Run({c.command});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // Global options come before COMMAND; after it they are the command's arguments.
    Result r = Run({"read-adc", "--trace"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kr52ctl: read-adc: takes no arguments\n");
    // --trace adds the open report and the protocol's own lines on stderr.
    r = Exec(
        {KR52CTL_PATH, "--profile", profile_, "--trace", "--port", peer_.SlaveName(), "read-adc"});
    // The fault of the loop's last case, BadSum, is still set on the device, so this read-adc
    // fails on the checksum and gives the trace something to report.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("RS232::Open:Success opening port"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Kr52hrd::ReadAdcData:Error CRS\n"), std::string::npos) << r.err;
}

// No device is served, because these runs end before a frame could be sent.
TEST_F(Kr52ctl, APortThatCannotBeOpenedExitsOne) {
    // The path given is the port's name in the message, not "COM1".
    Result r = Exec({KR52CTL_PATH, "--profile", profile_, "--port", dir_ + "/no-such-tty", "beep"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kr52ctl: beep: cannot open port " + dir_ +
                         "/no-such-tty: No such file or directory\n");
    // With --trace: the open report, then nothing more is tried on the port.
    r = Exec({KR52CTL_PATH, "--profile", profile_, "--trace", "--port", dir_ + "/no-such-tty",
              "read-temp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "RS232::Open:RS232:Error:Error opening Com Port File hCom=ffffffff\n" + dir_ +
                         "/no-such-tty: No such file or directory\nError Init Com Port " + dir_ +
                         "/no-such-tty\nkr52ctl: read-temp: cannot open port " + dir_ +
                         "/no-such-tty: No such file or directory\n");
}

// The tests run as root; the messages a user sees are those of an unprivileged one.
TEST_F(Kr52ctl, PermissionMessagesSayWhatToDo) {
    const char* setpriv = ::access("/usr/bin/setpriv", X_OK) == 0 ? "/usr/bin/setpriv"
                          : ::access("/bin/setpriv", X_OK) == 0   ? "/bin/setpriv"
                                                                  : nullptr;
    if (!setpriv) GTEST_SKIP() << "setpriv (util-linux) is not installed";
    if (::geteuid() != 0) GTEST_SKIP() << "dropping privileges needs root";
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const struct group* dialout = ::getgrnam("dialout");
    // Without a dialout group the numeric id 20 stands in, and the message is then expected to
    // show the number in place of a name.
    const gid_t userGroup = dialout ? dialout->gr_gid : 20;
    const std::string userGroupName = dialout ? "dialout" : "20";
    // mkdtemp creates the directory with mode 0700, which would keep the other user out.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // the unprivileged run writes its profile here
    const std::string tty = peer_.SlaveName();
    const struct passwd* daemonUser = ::getpwuid(1);
    const std::string daemonName = daemonUser ? daemonUser->pw_name : "1";
    struct Case {
        mode_t mode;
        gid_t group;
        std::string reason;
        // Cases that leave the owner out belong to root; only the first one sets user 1.
        uid_t owner = 0;
    };
    // The advice depends on who could open the device for both reading and writing. Mode 0660 with
    // an ordinary group is the one case where joining the group helps. With 0600 only the owner
    // gets in, and with 0640 a member of the group could read but not write, so naming the group
    // would mislead.
    const Case cases[] = {
        {0600, 0, "Permission denied; only its owner " + daemonName + " (and root) may open " + tty,
         1},
        {0660, userGroup,
         "Permission denied; the user must be in the group that owns the device (" + userGroupName +
             "): sudo usermod -aG " + userGroupName + " $USER, then log in again"},
        {0600, 0, "Permission denied; only root may open " + tty},
        {0660, 0, "Permission denied; only root may open " + tty},  // never "join group root"
        {0640, userGroup, "Permission denied; only root may open " + tty},  // group reads only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << " group " << std::dec << c.group);
        ASSERT_EQ(::chown(tty.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(tty.c_str(), c.mode), 0);
        // setpriv changes the ids and then becomes kr52ctl in the same process, so the status is
        // that of kr52ctl. Clearing the supplementary groups matters: groups inherited from root
        // could otherwise open the device.
        Result r = Exec({setpriv, "--reuid=" + std::to_string(nobody->pw_uid),
                         "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                         KR52CTL_PATH, "--profile", profile_, "--port", tty, "beep"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kr52ctl: beep: cannot open port " + tty + ": " + c.reason + "\n");
    }
    // A user who may open the device gets through.
    ASSERT_EQ(::chmod(tty.c_str(), 0666), 0);
    // The refused runs above never reach the device, so the serving is needed only from here on.
    ServeDevice();
    Result r = Exec({setpriv, "--reuid=" + std::to_string(nobody->pw_uid),
                     "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", KR52CTL_PATH,
                     "--profile", profile_, "--port", tty, "beep"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Two programs never share the line, whichever names they open it by, also as root.
TEST_F(Kr52ctl, ASecondProgramOnTheLineIsRefusedWithTheHoldersProcessId) {
    ServeDevice();
    // The link is a second name for the same terminal. The holder opens the line by the link, and
    // the loop below tries both names, so the refusal cannot depend on comparing paths.
    const std::string link = dir_ + "/by-id-link";
    ASSERT_EQ(::symlink(peer_.SlaveName().c_str(), link.c_str()), 0);
    // The holder gets output files of its own, because the Exec calls made while it runs truncate
    // the default ones.
    const pid_t holder =
        Spawn({KR52CTL_PATH, "--profile", profile_, "--port", link, "monitor", "--tick-ms", "100"},
              dir_ + "/holder.out", "holder.err");
    ASSERT_GT(holder, 0);
    // The holder is on the line once its first requests arrive.
    for (int i = 0; i < 500 && Requests().size() < 3; ++i) ::usleep(10000);
    // The wait lasts about 5 seconds at most, 500 steps of 10 ms. Three requests are one full tick
    // of the monitor.
    ASSERT_GE(Requests().size(), 3u) << Slurp(dir_ + "/holder.err");
    for (const std::string& name : {peer_.SlaveName(), link}) {
        SCOPED_TRACE(name);
        // A separate profile keeps this program from writing the file that the holder is using.
        Result r = Exec({KR52CTL_PATH, "--profile", dir_ + "/second.ini", "--port", name, "beep"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "kr52ctl: beep: cannot open port " + name +
                             ": in use by another program (process " + std::to_string(holder) +
                             ")\n");
    }
    ::kill(holder, SIGTERM);
    int ws = 0;
    ::waitpid(holder, &ws, 0);
    // True only if the holder ended through its own exit after SIGTERM; a process killed by the
    // signal would fail here. The waitpid before it also makes sure that the holder is gone before
    // the line is tried again.
    EXPECT_TRUE(WIFEXITED(ws)) << Slurp(dir_ + "/holder.err");
    // The same command on the same link now succeeds, so the refusal lasted only as long as the
    // holder.
    Result r = Exec({KR52CTL_PATH, "--profile", dir_ + "/second.ini", "--port", link, "beep"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Writes to /dev/full fail with "No space left on device", which gives a lost standard output
// without filling a disk.
TEST_F(Kr52ctl, OutputThatCannotBeWrittenExitsOne) {
    ServeDevice();
    const std::string lost = "kr52ctl: cannot write the standard output: No space left on device\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"read-adc"}, lost},
        {{"--version"}, lost},
        {{"--help"}, lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> argv = {KR52CTL_PATH, "--profile", profile_, "--port",
                                         peer_.SlaveName()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Result r = ExecTo(argv, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // monitor: the regulation runs to its end all the same, and then the run says what it lost.
    const std::size_t before = Requests().size();
    // With a tick length of 0 the four ticks run without a pause between them.
    Result r = ExecTo({KR52CTL_PATH, "--profile", profile_, "--port", peer_.SlaveName(), "monitor",
                       "--tick-ms", "0", "--ticks", "4"},
                      "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kr52ctl: monitor: cannot write the standard output: No space left on "
                         "device\n"),
              std::string::npos)
        << r.err;
    // The general message has no "monitor:" in it, so this search does not match the monitor's own
    // message and finds only a second report.
    EXPECT_EQ(r.err.find(lost), std::string::npos) << "said twice: " << r.err;
    // The count starts after the loop's read-adc request, so it covers the monitor alone: 4 ticks
    // of 3 reads make 12 requests.
    EXPECT_EQ(Requests().size() - before, 4u * 3u);  // three reads a tick, every tick
}

TEST_F(Kr52ctl, MonitorLinkFailureAlwaysNamesTheFirstFailureOfTheTick) {
    // Only the power block goes unanswered: the tick's last read succeeds, its first failed.
    peer_.ServeFrames([this](const Bytes& request) {
        // The device answers and records every request, but the reply to 0x20, the power read, is
        // replaced by an empty one, so the program gets nothing back for it. The other reads of
        // the tick are answered as usual.
        std::lock_guard<std::mutex> g(mutex_);
        Bytes reply = device_.Answer(request);
        return request[0] == 0x20 ? Bytes{} : reply;
    });
    Result r = Run({"monitor", "--tick-ms", "0", "--ticks", "5", "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kr52ctl: monitor: link failure: no reply\n"), std::string::npos) << r.err;
    // A port that cannot be opened: the reason is the device's own.
    r = Exec({KR52CTL_PATH, "--profile", profile_, "--port", dir_ + "/no-such-tty", "monitor",
              "--tick-ms", "0", "--ticks", "5", "--quiet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kr52ctl: monitor: link failure: cannot open port " + dir_ +
                         "/no-such-tty: No such file or directory\n"),
              std::string::npos)
        << r.err;
}

// The device is served here so that a frame sent by mistake would be received and noticed.
TEST_F(Kr52ctl, UsageErrorsExitTwoAndSendNothing) {
    ServeDevice();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // One byte over the limit. Thirteen data bytes and the two address bytes make 15, the most
    // that the four count bits of the frame's first byte can hold.
    std::vector<std::string> fourteen = {"write-eeprom", "1"};
    for (int i = 0; i < 14; ++i) fourteen.push_back("0");
    // The range cases use the first value past the limit, such as 6 for channels 0..5 and 256 for
    // a byte, so a bound that is off by one shows up.
    const Case cases[] = {
        {{"write-channel", "6", "50"}, "kr52ctl: write-channel: CHANNEL 6 out of range 0..5\n"},
        {{"write-channel", "1", "101"}, "kr52ctl: write-channel: VALUE 101 out of range 0..100\n"},
        {{"write-power", "1", "2", "3", "4", "5", "101"},
         "kr52ctl: write-power: BACKLIGHT 101 out of range 0..100\n"},
        {{"write-power", "1", "2"},
         "kr52ctl: write-power: expects P0 P1 P2 P3 CONTRAST BACKLIGHT (2 given)\n"},
        {{"write-eeprom", "1", "256"}, "kr52ctl: write-eeprom: BYTE 256 out of range 0..255\n"},
        {{"write-eeprom", "65536"}, "kr52ctl: write-eeprom: ADDRESS 65536 out of range 0..65535\n"},
        {fourteen, "kr52ctl: write-eeprom: 14 bytes given, at most 13\n"},
        {{"write-channel", "0x1", "5"},
         "kr52ctl: write-channel: CHANNEL '0x1' is not a decimal number\n"},
        {{"frobnicate"}, "kr52ctl: unknown command 'frobnicate' (see kr52ctl --help)\n"},
        {{}, "kr52ctl: no COMMAND given (see kr52ctl --help)\n"},
    };
    // The last case has no arguments at all, so c.args[0] must not be used here, not even for a
    // trace as in the other tests.
    for (const Case& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
    // An empty --profile FILE is refused, not taken for the user's own profile.
    Result e = Exec({KR52CTL_PATH, "--profile", "", "--port", peer_.SlaveName(), "beep"});
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.err, "kr52ctl: --profile needs a FILE\n");
    // Exec points XDG_CONFIG_HOME at the test directory, so a profile saved to the user's default
    // place would appear under this path.
    EXPECT_EQ(::access((dir_ + "/KR7052/KR52.conf").c_str(), F_OK), -1);
    // Looks at the raw bytes the peer got, so even part of a frame would count. It covers all the
    // runs above.
    EXPECT_TRUE(peer_.Received().empty());
    // A usage error writes no profile either.
    EXPECT_EQ(::access(profile_.c_str(), F_OK), -1);

    Result h = Exec({KR52CTL_PATH, "--help"});
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("write-eeprom ADDRESS [BYTE...]"), std::string::npos);
    Result v = Exec({KR52CTL_PATH, "--version"});
    EXPECT_EQ(v.status, 0);
    // A search from position 0 backwards can match only at the start, so this checks the prefix
    // and leaves the version text open.
    EXPECT_EQ(v.out.rfind("kr52ctl ", 0), 0u);
    // A simulated box and a real port exclude each other, which counts as a usage error.
    Result s = Exec({KR52CTL_PATH, "--simulate", "--port", "/dev/null", "beep"});
    EXPECT_EQ(s.status, 2);
}

TEST_F(Kr52ctl, LoopbackThroughAPlugAndWithout) {
    // The echoing peer plays the part of the plug: what the program sends comes back to it.
    peer_.ServeEcho();
    Result r = Run({"loopback"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "TestSuccess\n");
    // The test is expected to send each byte value once, in rising order from 0 to 255.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(peer_.Received(), all);

    peer_.Stop();  // the line stays silent
    r = Run({"loopback"});
    // Without an echo the run gives up at the first byte, so the report names index 0.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "TestError i=0 c=0 c1=0\n");
    EXPECT_EQ(r.err, "kr52ctl: loopback: no echo of byte 0\n");
}

// The simulated box rehearses the one that answers a channel's 0 but keeps the channel on: the
// switch-off is not confirmed (status 3 and the channel named; the monitor also raises its "off"
// alarm). The same fault on a channel that is off already, or no fault, confirms.
TEST_F(Kr52ctl, SimulatedBoxThatDoesNotSwitchLeavesTheSwitchOffUnconfirmed) {
    // The parameter 40 is the heating power that comes back as "40 %" in the expected alarm and
    // error texts.
    const std::vector<std::string> monitor = {
        "monitor", "--tick-ms",          "0",        "--ticks",       "3", "--set",  "BakMode=1",
        "--set",   "dBakNagrevParam=40", "--heater", "--off-timeout", "0", "--quiet"};
    const std::vector<std::string> off = {"off", "--off-timeout", "0"};
    struct Case {
        const char* faults;
        std::vector<std::string> command;
        int status;
        std::string out, err;
    };
    // The expected texts pair up by channel: one that is confirmed off is listed on stdout, one
    // that is not is named on stderr. So noswitch:0 prints only the valve line, while noswitch:1
    // prints both. The monitor's alarm line goes to stdout and appears even with --quiet.
    const Case cases[] = {
        {"noswitch:0", off, 3, "valve channel 1 off\n",
         "kr52ctl: off: heater channel 0 may still be on at 70 %: the box did not confirm "
         "switching off\n"},
        {"noswitch:1", off, 0, "heater channel 0 off\nvalve channel 1 off\n", ""},
        {"noswitch", monitor, 3,
         "Запуск...\nОстановлен\nALARM off Отключение не подтверждено: нагреватель, канал 0, 40 "
         "%\n",
         "kr52ctl: monitor: heater channel 0 may still be on at 40 %: the box did not confirm "
         "switching off\n"},
        {"", monitor, 0, "Запуск...\nОстановлен\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // No --port is given, because it cannot be combined with --simulate. An empty faults text
        // is passed on as an argument of its own and means no fault.
        std::vector<std::string> argv = {KR52CTL_PATH, "--profile",    profile_,
                                         "--simulate", "--sim-faults", c.faults};
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        const Result r = Exec(argv);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(Kr52ctl, SimulatedDeviceWritesNoPortSettings) {
    Result r = Exec({KR52CTL_PATH, "--profile", profile_, "--simulate", "read-temp"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The simulated temperatures are not fixed by the test, so it asks only for at least one line
    // of output.
    EXPECT_NE(r.out.find('\n'), std::string::npos);
    // Slurp returns an empty text for a file that does not exist, so the check holds whether or
    // not a profile was saved.
    EXPECT_EQ(Slurp(profile_).find("RS-232"), std::string::npos);
}
