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

signals:
    void received(int count);

private:
    void OnReadable();

    std::unique_ptr<QSocketNotifier> notifier_;
    int iCount_ = 0;
    SavedSignals old_;
};
