#pragma once
// The stop signals for the window (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ... : every
// asynchronous signal that would end the process, see platform/StopSignalSet.h; SIGXFSZ and
// SIGPIPE ignored): the handler only writes a byte to a pipe; a socket notifier on the pipe's read
// end emits `received` on the GUI thread, once per signal. A signal ignored when the program was
// started stays ignored (SIGHUP under nohup). One instance at a time. After a stop signal the
// handlers stay to the end of the process, so a further signal cannot cut short what follows;
// otherwise the destructor restores the previous ones.
#include <QObject>
#include <csignal>
#include <memory>

#include "platform/StopSignalSet.h"

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    // Signals received so far.
    int Count() const { return iCount_; }
    // While held, the program cannot be suspended from its terminal (Ctrl-Z would stop the
    // regulation with a heater on): SIGTSTP is caught and only counted, SIGTTIN and SIGTTOU are
    // ignored; released, they are as they were. A signal ignored before stays so.
    void HoldSuspend(bool hold);
    // SIGTSTP caught while held, so far.
    int SuspendTries() const;

signals:
    void received(int count);

private:
    void OnReadable();

    std::unique_ptr<QSocketNotifier> notifier_;
    int iCount_ = 0;
    SavedSignals old_;
    SavedSignals oldSuspend_;
    bool bSuspendHeld_ = false;
};
