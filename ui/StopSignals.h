#pragma once
// SIGINT, SIGTERM and SIGHUP for the window: the handler only writes a byte to a pipe; a socket
// notifier on the pipe's read end emits `received` on the GUI thread, once per signal. SIGHUP
// stays ignored when the program was started with it ignored (as under nohup). One instance at a
// time. After a stop signal the handlers stay to the end of the process, so a further signal
// cannot cut short what follows; otherwise the destructor restores the previous ones.
#include <QObject>
#include <csignal>
#include <memory>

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
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
    bool bHupCaught_ = false;
};
