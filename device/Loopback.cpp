/*
 * Compares each byte sent with the byte that returns, one at a time, so the outcome describes the
 * first step that failed.
 */
#include "device/Loopback.h"

#include "device/RS232.h"
#include "device/Trace.h"
#include "settings/CNumber.h"

std::string LoopbackOutcome::Text() const {
    return bSuccess ? std::string("TestSuccess") : CFormat("TestError i=%d c=%d c1=%d", i, c, c1);
}

LoopbackOutcome RunLoopbackTest(RS232& port) {
    unsigned char scratch = 0;
    // The read that finds the line quiet ends the drain, at the cost of one read time-out.
    for (int n = 0; n < kLoopbackDrainLimit && port.Read(1, &scratch); ++n) {
    }
    LoopbackOutcome out;
    unsigned char c1 = 0;
    for (int i = 0; i < 256; ++i) {
        const unsigned char c = static_cast<unsigned char>(i);
        const bool wrote = port.Write(1, &c);
        // No read follows a failed write, so c1 keeps the previous byte: a write failing at step 5
        // reports c1=4.
        const bool read = wrote && port.Read(1, &c1);
        if (wrote && read && c1 == c) continue;
        out.i = i;
        out.c = c;
        out.c1 = c1;
        out.bWriteFailed = !wrote;
        out.bReadFailed = wrote && !read;
        if (port.Trace()) port.Trace()->Trace(CFormat("i=%d c=%d c1=%d\n", i, c, c1));
        return out;
    }
    out.bSuccess = true;
    return out;
}
