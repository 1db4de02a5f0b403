// kr52ctl ports on a system tree of the test's own: sysfs, /dev, /proc and the lock folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/PortsCommand.h"

namespace fs = std::filesystem;

namespace {

class PortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kr52-ports-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        top_ = fs::canonical(tmpl).string();
        roots_.Sys = top_ + "/sys";
        roots_.Dev = top_ + "/dev";
        roots_.Proc = top_ + "/proc";
        roots_.LockDirs = {top_ + "/lock"};
        roots_.bCharDevicesOnly = false;  // the tree's devices are plain files
        for (const auto& d : {roots_.Sys + "/class/tty", roots_.Dev, roots_.Proc, top_ + "/lock"})
            fs::create_directories(d);
    }
    void TearDown() override { fs::remove_all(top_); }

    void Write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    // A tty in sysfs whose device folder is `deviceDir` (below sys/devices), and its /dev node.
    void AddTty(const std::string& name, const std::string& deviceDir, const char* type = nullptr) {
        const std::string cls = roots_.Sys + "/class/tty/" + name;
        fs::create_directories(cls);
        if (!deviceDir.empty()) {
            fs::create_directories(roots_.Sys + "/devices/" + deviceDir);
            fs::create_directory_symlink(roots_.Sys + "/devices/" + deviceDir, cls + "/device");
        }
        if (type) Write(cls + "/type", std::string(type) + "\n");
        Write(roots_.Dev + "/" + name, "");
    }
    int Run(const std::vector<std::string>& devices = {}) {
        out_.str("");
        err_.str("");
        return RunPorts(devices, roots_, out_, err_);
    }

    std::string top_;
    PortRoots roots_;
    std::ostringstream out_, err_;
};

TEST_F(PortsTest, NoSerialPortIsAnEmptyListAndExitZero) {
    // Virtual terminals and the console have no device; a UART the kernel reserved without
    // hardware has type 0.
    AddTty("tty0", "");
    AddTty("console", "");
    AddTty("ttyS1", "platform/serial8250/tty/ttyS1", "0");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "kr52ctl: ports: no serial port found\n");
}

TEST_F(PortsTest, EachPortWithItsNamesUsbIdentityAccessAndHolders) {
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2";
    AddTty("ttyUSB0", usb + "/1-2:1.0/ttyUSB0/tty/ttyUSB0");
    Write(roots_.Sys + "/devices/" + usb + "/idVendor", "0403\n");
    Write(roots_.Sys + "/devices/" + usb + "/idProduct", "6001\n");
    Write(roots_.Sys + "/devices/" + usb + "/manufacturer", "FTDI\n");
    Write(roots_.Sys + "/devices/" + usb + "/product", "FT232R USB UART\n");
    Write(roots_.Sys + "/devices/" + usb + "/serial", "A50285BI\n");
    AddTty("ttyS0", "pnp/00:05/tty/ttyS0", "4");
    Write(roots_.Sys + "/class/tty/ttyS0/console", "Y\n");
    AddTty("ttyS10", "platform/serial8250/tty/ttyS10", "4");
    AddTty("ttyS2", "platform/serial8250/tty/ttyS2", "4");
    const std::string dev = roots_.Dev;
    const std::string byId = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    fs::create_directories(dev + "/serial/by-id");
    fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/" + byId);
    fs::create_symlink("ttyUSB0", dev + "/kr7052");
    fs::create_symlink("/proc/self/fd/0", dev + "/stdin");  // no name of a device
    // A program that holds the line by its lock file (a live process: init), one by an
    // advisory lock, and one that merely has it open.
    Write(top_ + "/lock/LCK..ttyUSB0", "         1\n");
    struct stat st {};
    ASSERT_EQ(::stat((dev + "/ttyUSB0").c_str(), &st), 0);
    char locks[128];
    std::snprintf(locks, sizeof locks, "1: FLOCK  ADVISORY  WRITE 4343 %02x:%02x:%llu 0 EOF\n",
                  ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    Write(roots_.Proc + "/locks",
          std::string("2: POSIX  ADVISORY  WRITE 99 00:01:5 0 EOF\n") + locks);
    Write(roots_.Proc + "/4343/comm", "kr52ctl\n");
    Write(roots_.Proc + "/4242/comm", "minicom\n");
    fs::create_directories(roots_.Proc + "/4242/fd");
    fs::create_symlink(dev + "/ttyUSB0", roots_.Proc + "/4242/fd/3");
    fs::create_symlink(dev + "/ttyS2", roots_.Proc + "/4242/fd/4");
    fs::create_symlink("socket:[1234]", roots_.Proc + "/4242/fd/5");

    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(err_.str(), "");
    EXPECT_EQ(out_.str(), dev +
                              "/ttyS0\n"
                              "  note:   the kernel's console writes here\n"
                              "  access: you may open it\n"
                              "  in use: no\n"
                              "\n" +
                              dev +
                              "/ttyS2\n"
                              "  access: you may open it\n"
                              "  in use: no\n"
                              "  open in: process 4242, minicom\n"
                              "\n" +
                              dev +
                              "/ttyS10\n"
                              "  access: you may open it\n"
                              "  in use: no\n"
                              "\n" +
                              dev +
                              "/ttyUSB0\n"
                              "  by-id:  " +
                              dev + "/serial/by-id/" + byId +
                              "\n"
                              "  link:   " +
                              dev +
                              "/kr7052\n"
                              "  USB:    0403:6001, FTDI, FT232R USB UART, serial number "
                              "A50285BI\n"
                              "  access: you may open it\n"
                              "  in use: by another program (process 1; process 4343, "
                              "kr52ctl)\n"
                              "  open in: process 4242, minicom\n");

    // DEVICE... by any of its names: only that one.
    EXPECT_EQ(Run({dev + "/serial/by-id/" + byId}), 0);
    EXPECT_EQ(out_.str().substr(0, out_.str().find('\n')), dev + "/ttyUSB0");
    EXPECT_NE(out_.str().find("  USB:    0403:6001"), std::string::npos);
    // A stale lock file (its process gone) holds nothing.
    Write(top_ + "/lock/LCK..ttyUSB0", "999999999\n");
    fs::remove(roots_.Proc + "/locks");
    EXPECT_EQ(Run({dev + "/kr7052"}), 0);
    EXPECT_NE(out_.str().find("  in use: no\n"), std::string::npos) << out_.str();
}

TEST_F(PortsTest, ADeviceNamedThatIsNotThereOrNoDeviceExitsOne) {
    AddTty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0");
    EXPECT_EQ(Run({top_ + "/dev/ttyUSB7", top_ + "/dev/ttyUSB0"}), 1);
    EXPECT_EQ(out_.str().substr(0, out_.str().find('\n')), top_ + "/dev/ttyUSB0");
    EXPECT_EQ(err_.str(), "kr52ctl: ports: " + top_ + "/dev/ttyUSB7: No such file or directory\n");
    roots_.bCharDevicesOnly = true;
    EXPECT_EQ(Run({top_ + "/dev/ttyUSB0"}), 1);
    EXPECT_EQ(err_.str(), "kr52ctl: ports: " + top_ + "/dev/ttyUSB0: not a character device\n");
}

}  // namespace
