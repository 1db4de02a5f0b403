#pragma once
// SerialDriver on QSerialPort. Blocking: reads and writes wait with waitForReadyRead /
// waitForBytesWritten under a deadline and never run an event loop.
#include <memory>

#include "device/SerialDriver.h"

class QSerialPort;

class QSerialPortDriver : public SerialDriver {
public:
    QSerialPortDriver();
    ~QSerialPortDriver() override;

    bool Open(const std::string& device, const LineConfig& config, std::string& error) override;
    void Close() override;
    bool IsOpen() const override;
    std::uintptr_t NativeHandle() const override;
    int Read(std::uint8_t* buffer, int count, int totalTimeoutMs, int intervalTimeoutMs) override;
    int Write(const std::uint8_t* buffer, int count, int timeoutMs) override;
    void ClearErrors() override;

private:
    std::unique_ptr<QSerialPort> port_;
};
