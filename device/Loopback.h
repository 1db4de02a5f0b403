#pragma once
// The loopback test of the serial line (a plug joining transmit and receive): drain the
// receiver, then send each byte value 0..255 and expect it back. Runs on the port directly,
// without the protocol object or its lock.
#include <string>

class RS232;

struct LoopbackOutcome {
    bool bSuccess = false;
    int i = 0;   // the failing step
    int c = 0;   // the byte sent in it
    int c1 = 0;  // the byte last received: the previous step's after a failed read, 0 at first
    bool bWriteFailed = false;
    bool bReadFailed = false;

    // "TestSuccess", or "TestError i=%d c=%d c1=%d".
    std::string Text() const;
};

// On the first failing step writes "i=%d c=%d c1=%d\n" to the port's trace sink. The drain
// stops after a failed read, or after kLoopbackDrainLimit bytes from a line that never goes quiet.
LoopbackOutcome RunLoopbackTest(RS232& port);

constexpr int kLoopbackDrainLimit = 4096;
