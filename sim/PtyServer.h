#pragma once
// The simulated box on a pseudo-terminal (POSIX). The server keeps the slave side open itself,
// so a program may open and close the port as often as it likes.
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
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string link_;
};
