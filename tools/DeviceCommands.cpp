// The one-off device commands of kr52ctl.
#include <cerrno>
#include <cstdio>
#include <functional>

#include "device/Kr52hrd.h"
#include "device/Loopback.h"
#include "device/RS232.h"
#include "platform/Kr52App.h"
#include "settings/CNumber.h"
#include "tools/CtlCommand.h"

namespace {
int gOutErrno = 0;
}

void CtlPrint(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        if (gOutErrno == 0) gOutErrno = errno != 0 ? errno : EIO;
}

bool CtlOutputFailed(int& error) {
    if (std::fflush(stdout) != 0 && gOutErrno == 0) gOutErrno = errno != 0 ? errno : EIO;
    if (std::ferror(stdout) && gOutErrno == 0) gOutErrno = EIO;
    error = gOutErrno;
    return gOutErrno != 0;
}

bool CtlParseInt(const QString& text, int lo, int hi, const char* what, int& value,
                 QString& usage) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok) {
        usage = QStringLiteral("%1 '%2' is not a decimal number").arg(what, text);
        return false;
    }
    if (v < lo || v > hi) {
        usage = QStringLiteral("%1 %2 out of range %3..%4").arg(what, text).arg(lo).arg(hi);
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

namespace {

bool ExpectCount(const QStringList& args, int n, const char* synopsis, QString& usage) {
    if (args.size() == n) return true;
    usage = n == 0 ? QStringLiteral("takes no arguments")
                   : QStringLiteral("expects %1 (%2 given)").arg(synopsis).arg(args.size());
    return false;
}

// A command that runs one protocol operation; the reason of a failure is the protocol's own.
class HrdCommand : public CtlCommand {
public:
    explicit HrdCommand(std::function<int(Kr52hrd&)> op) : op_(std::move(op)) {}
    int Run(Kr52App& app, std::string& reason) override {
        RS232& port = app.Port();
        // A port that does not open is the whole answer: nothing is tried on it.
        if (!port.bOpen && !port.Open(false)) {
            reason = port.OpenFailure();
            return 1;
        }
        if (op_(app.Hrd())) return 0;
        reason = app.Hrd().LastError();
        // Said with the port, so that a box on another port (or none) is seen for what it is.
        if (reason == "no reply")
            reason += " from the box on " + (port.PortDevice.empty()
                                                 ? port.PortLabel() + " (" + port.DevicePath() + ")"
                                                 : port.PortDevice);
        return 1;
    }

private:
    std::function<int(Kr52hrd&)> op_;
};

std::unique_ptr<CtlCommand> ParseReadPower(const QStringList& args, QString& usage) {
    if (!ExpectCount(args, 0, "", usage)) return nullptr;
    return std::make_unique<HrdCommand>([](Kr52hrd& h) {
        PowerData d;
        if (!h.ReadPowerData(d)) return 0;
        CtlPrint(CFormat("%d %d %d %d %d %d\n", d.Power[0], d.Power[1], d.Power[2], d.Power[3],
                         d.Contrast, d.Backlight));
        return 1;
    });
}

std::unique_ptr<CtlCommand> ParseReadAdc(const QStringList& args, QString& usage) {
    if (!ExpectCount(args, 0, "", usage)) return nullptr;
    return std::make_unique<HrdCommand>([](Kr52hrd& h) {
        AdcData d;
        if (!h.ReadAdcData(d)) return 0;
        CtlPrint(CFormat("%u %u %u %u\n%u %u %u %u\n", d.Adc[0], d.Adc[1], d.Adc[2], d.Adc[3],
                         d.Adc[0] >> 5, d.Adc[1] >> 5, d.Adc[2] >> 5, d.Adc[3] >> 5));
        return 1;
    });
}

std::unique_ptr<CtlCommand> ParseReadTemp(const QStringList& args, QString& usage) {
    if (!ExpectCount(args, 0, "", usage)) return nullptr;
    return std::make_unique<HrdCommand>([](Kr52hrd& h) {
        TemperatureData d;
        if (!h.ReadTemperatureData(d)) return 0;
        CtlPrint(CFormat("%d %d %d %d\n%.2f %.2f %.2f %.2f\n", d.Temp[0], d.Temp[1], d.Temp[2],
                         d.Temp[3], d.Temp[0] * 0.0625, d.Temp[1] * 0.0625, d.Temp[2] * 0.0625,
                         d.Temp[3] * 0.0625));
        return 1;
    });
}

std::unique_ptr<CtlCommand> ParseWritePower(const QStringList& args, QString& usage) {
    static const char* const names[6] = {"P0", "P1", "P2", "P3", "CONTRAST", "BACKLIGHT"};
    if (!ExpectCount(args, 6, "P0 P1 P2 P3 CONTRAST BACKLIGHT", usage)) return nullptr;
    PowerData d;
    for (int i = 0; i < 6; ++i) {
        int v = 0;
        if (!CtlParseInt(args[i], 0, 100, names[i], v, usage)) return nullptr;
        d.SetByte(i, static_cast<std::uint8_t>(v));
    }
    return std::make_unique<HrdCommand>([d](Kr52hrd& h) { return h.WritePowerData(d); });
}

std::unique_ptr<CtlCommand> ParseWriteChannel(const QStringList& args, QString& usage) {
    if (!ExpectCount(args, 2, "CHANNEL VALUE", usage)) return nullptr;
    int channel = 0, value = 0;
    if (!CtlParseInt(args[0], 0, 5, "CHANNEL", channel, usage) ||
        !CtlParseInt(args[1], 0, 100, "VALUE", value, usage))
        return nullptr;
    return std::make_unique<HrdCommand>(
        [channel, value](Kr52hrd& h) { return h.WritePowerChanData(channel, value); });
}

std::unique_ptr<CtlCommand> ParseBeep(const QStringList& args, QString& usage) {
    if (!ExpectCount(args, 0, "", usage)) return nullptr;
    return std::make_unique<HrdCommand>([](Kr52hrd& h) { return h.SetBeep(); });
}

std::unique_ptr<CtlCommand> ParseWriteEeprom(const QStringList& args, QString& usage) {
    if (args.isEmpty()) {
        usage = QStringLiteral("expects ADDRESS [BYTE...]");
        return nullptr;
    }
    if (args.size() - 1 > 13) {
        usage = QStringLiteral("%1 bytes given, at most 13").arg(args.size() - 1);
        return nullptr;
    }
    int address = 0;
    if (!CtlParseInt(args[0], 0, 65535, "ADDRESS", address, usage)) return nullptr;
    std::vector<std::uint8_t> bytes;
    for (int i = 1; i < args.size(); ++i) {
        int v = 0;
        if (!CtlParseInt(args[i], 0, 255, "BYTE", v, usage)) return nullptr;
        bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return std::make_unique<HrdCommand>([address, bytes](Kr52hrd& h) {
        return h.WriteEepromData(address, static_cast<int>(bytes.size()), bytes.data());
    });
}

class LoopbackCommand : public CtlCommand {
public:
    int Run(Kr52App& app, std::string& reason) override {
        RS232& port = app.Port();
        const LoopbackOutcome o = RunLoopbackTest(port);
        CtlPrint(o.Text() + "\n");
        if (o.bSuccess) return 0;
        if (!port.HandleHeld() && !port.LastOpenError.empty())
            reason = port.OpenFailure();
        else if (o.bWriteFailed)
            reason = CFormat("write of byte %d failed", o.c);
        else if (o.bReadFailed)
            reason = CFormat("no echo of byte %d", o.c);
        else
            reason = CFormat("byte %d came back as %d", o.c, o.c1);
        return 1;
    }
};

std::unique_ptr<CtlCommand> ParseLoopback(const QStringList& args, QString& usage) {
    if (!ExpectCount(args, 0, "", usage)) return nullptr;
    return std::make_unique<LoopbackCommand>();
}

}  // namespace

std::vector<CtlCommandInfo> DeviceCommands() {
    return {
        {"read-power", "", "the power block: P0 P1 P2 P3 CONTRAST BACKLIGHT", ParseReadPower},
        {"read-adc", "", "the four ADC words, then each shifted right by 5", ParseReadAdc},
        {"read-temp", "", "the four raw thermometer readings, then degrees", ParseReadTemp},
        {"write-power", "P0 P1 P2 P3 CONTRAST BACKLIGHT", "write the power block (0..100 each)",
         ParseWritePower},
        {"write-channel", "CHANNEL VALUE", "set one power channel (0..5) to VALUE (0..100)",
         ParseWriteChannel},
        {"beep", "", "sound the buzzer", ParseBeep},
        {"write-eeprom", "ADDRESS [BYTE...]",
         "store 0..13 bytes (0..255) at ADDRESS (0..65535) in the EEPROM", ParseWriteEeprom},
        {"loopback", "", "loopback test of the line (needs a loopback plug)", ParseLoopback},
    };
}
