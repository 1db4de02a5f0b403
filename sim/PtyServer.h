#pragma once
// The simulated box on a pseudo-terminal (POSIX). The server keeps the slave side open itself,
// so a program may open and close the port as often as it likes. When the last client goes,
// however it went (a kill -9 included), the line is put back as a fresh port: raw settings, no
// exclusive flag, nothing left unread.
#include <termios.h>

#include <csignal>
#include <string>

class SimDevice;

class PtyServer {
public:
    ~PtyServer();
    // Opens the master, makes the slave raw. False with the reason when no pty can be had.
    bool Open(std::string& error);
    const std::string& Path() const { return path_; }
    // A symlink at `link` to the slave, replacing an old symlink; removed by the destructor.
    bool MakeLink(const std::string& link, std::string& error);
    // Serves until `stop` is set by a signal handler. Writes a status line to stderr every
    // `statusS` seconds unless `statusS` <= 0. Returns false on an I/O error of the master.
    bool Serve(SimDevice& device, volatile std::sig_atomic_t& stop, double statusS);

private:
    // Counts the clients' opens and closes of the slave; resets the line when none is left.
    void WatchClients();
    void ResetLine();

    int master_ = -1;
    int slave_ = -1;
    int watch_ = -1;  // inotify on the slave's device node
    int clients_ = 0;
    termios raw_{};
    std::string path_;
    std::string link_;
};
