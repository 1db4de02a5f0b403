#include "ui/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace {

int gPipe[2] = {-1, -1};
std::atomic<int> gSuspendTries{0};

extern "C" void OnSuspendSignal(int) { gSuspendTries.fetch_add(1); }

extern "C" void OnStopSignal(int) {
    const int saved = errno;
    const int fd = gPipe[1];
    if (fd >= 0) {
        const char c = 1;
        ssize_t r = write(fd, &c, 1);
        (void)r;
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;  // no pipe: the signals keep their previous handling
    }
    notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &StopSignals::OnReadable);
    // SA_RESTART: the GUI thread's calls go on after the byte is written.
    InstallStopSignals(OnStopSignal, SA_RESTART, old_);
}

void StopSignals::HoldSuspend(bool hold) {
    if (hold == bSuspendHeld_) return;
    bSuspendHeld_ = hold;
    if (!hold) {
        RestoreSignals(oldSuspend_);
        return;
    }
    InstallSuspendHold(OnSuspendSignal, oldSuspend_);
}

int StopSignals::SuspendTries() const { return gSuspendTries.load(); }

StopSignals::~StopSignals() {
    HoldSuspend(false);
    if (gPipe[0] < 0) return;
    if (iCount_ == 0) RestoreSignals(old_);
    notifier_.reset();
    for (int& fd : gPipe) {
        const int old = fd;
        fd = -1;  // before the close: the handler never writes to a closed descriptor
        close(old);
    }
}

void StopSignals::OnReadable() {
    // All that is there first: a slot may wait in an event loop where the next signal comes.
    char buf[16];
    int arrived = 0;
    ssize_t n;
    while ((n = read(gPipe[0], buf, sizeof buf)) > 0) arrived += static_cast<int>(n);
    for (int i = 0; i < arrived; ++i) emit received(++iCount_);
}
