#include "tools/LogCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "settings/CNumber.h"
#include "tools/CtlCommand.h"
#include "trend/Export.h"
#include "trend/LogReader.h"

namespace {

std::string FrameTime(const std::string& line, const char* prefix) {
    std::string s = line.substr(std::min(line.size(), std::string(prefix).size()));
    if (!s.empty() && s.back() == ';') s.pop_back();
    return s;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

class LogInfoCommand : public CtlCommand {
public:
    explicit LogInfoCommand(std::string path) : path_(std::move(path)) {}
    int Run(Kr52App&, std::string& reason) override {
        LogFile log;
        std::string error;
        LogReadOptions options;
        options.bKeepRecords = false;  // the counts and ranges are all it says
        if (!ReadLog(path_, log, error, options)) {
            reason = path_ + ": " + error;
            return 1;
        }
        CtlPrint(LogInfoText(path_, log));
        return 0;
    }

private:
    std::string path_;
};

class LogExportCommand : public CtlCommand {
public:
    LogExportCommand(std::string path, int run, std::string out)
        : path_(std::move(path)), run_(run), out_(std::move(out)) {}
    int Run(Kr52App&, std::string& reason) override {
        // The runs are counted first, so that what is wrong is said before anything is written;
        // then the run's rows go out as they are read.
        int n = 0;
        std::string error;
        if (!CountLogRuns(path_, n, error)) {
            reason = path_ + ": " + error;
            return 1;
        }
        if (n == 0) {
            reason = path_ + ": no run in this file (no \"Start:\" line)";
            return 1;
        }
        if (run_ < 0 && n > 1) {
            reason = path_ + ": holds " + std::to_string(n) + " runs; choose one with --run 1.." +
                     std::to_string(n);
            return 1;
        }
        const int run = run_ < 0 ? 1 : run_;
        if (run > n) {
            reason = path_ + ": --run " + std::to_string(run) + ", but the file holds " +
                     std::to_string(n) + (n == 1 ? " run" : " runs");
            return 1;
        }
        if (SameFile(path_, out_)) {
            reason = out_ + ": is the log itself; choose another output file";
            return 1;
        }
        return Export(std::size_t(run - 1), reason);
    }

private:
    int Export(std::size_t index, std::string& reason) {
        std::unique_ptr<TableWriter> table;
        std::string error;
        std::vector<double> row;
        auto open = [&](const LogRun& run) {
            table = TableWriter::Create(out_, run.Columns, error);  // "Time" first, as in the log
            return table != nullptr;
        };
        bool failed = false;
        LogReadOptions options;
        options.bKeepRecords = false;
        options.OnRecord = [&](std::size_t at, const LogRun& run, int tick, const double* v) {
            if (at != index || failed) return;
            if (!table && !open(run)) {
                failed = true;
                return;
            }
            row.assign(1, double(tick));
            row.insert(row.end(), v, v + run.Width());
            table->Row(run.TickTime(tick), row.data());
        };
        LogFile log;
        if (!ReadLog(path_, log, error, options)) {
            reason = path_ + ": " + error;
            return 1;
        }
        if (failed) {
            reason = error;
            return 1;
        }
        if (index >= log.Runs.size()) {  // a start line too long to be read as one
            reason = path_ + ": run " + std::to_string(index + 1) + " cannot be read";
            return 1;
        }
        const LogRun& run = log.Runs[index];
        if (!table && !open(run)) {
            reason = error;
            return 1;
        }
        std::vector<std::string> params{run.StartText};
        params.insert(params.end(), run.Summary.begin(), run.Summary.end());
        if (!run.StopText.empty()) params.push_back(run.StopText);
        if (!table->Finish(params, error)) {
            reason = error;
            return 1;
        }
        return 0;
    }

    std::string path_;
    int run_;
    std::string out_;
};

std::unique_ptr<CtlCommand> ParseLog(const QStringList& args, QString& usage) {
    if (args.isEmpty()) {
        usage = QStringLiteral("expects 'info FILE' or 'export FILE [--run N] -o OUT [--force]'");
        return nullptr;
    }
    const QString what = args.first();
    if (what == QLatin1String("info")) {
        if (args.size() != 2) {
            usage = QStringLiteral("info expects FILE (%1 arguments given)").arg(args.size() - 1);
            return nullptr;
        }
        return std::make_unique<LogInfoCommand>(args[1].toStdString());
    }
    if (what != QLatin1String("export")) {
        usage = QStringLiteral("unknown log command '%1' (info or export)").arg(what);
        return nullptr;
    }
    QString file, out;
    int run = -1;
    bool force = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--force")) {
            force = true;
        } else if (a == QLatin1String("--run") || a == QLatin1String("-o")) {
            if (i + 1 >= args.size()) {
                usage = QStringLiteral("%1 needs a value").arg(a);
                return nullptr;
            }
            const QString v = args[++i];
            if (a == QLatin1String("-o")) {
                out = v;
            } else if (!CtlParseInt(v, 1, 1000000, "--run", run, usage)) {
                return nullptr;
            }
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            usage = QStringLiteral("unknown option '%1'").arg(a);
            return nullptr;
        } else if (file.isEmpty()) {
            file = a;
        } else {
            usage = QStringLiteral("unexpected argument '%1'").arg(a);
            return nullptr;
        }
    }
    if (file.isEmpty()) {
        usage = QStringLiteral("export expects FILE");
        return nullptr;
    }
    if (out.isEmpty()) {
        usage = QStringLiteral("export needs -o OUT.xlsx or -o OUT.csv");
        return nullptr;
    }
    const QString lower = out.toLower();
    if (!lower.endsWith(QLatin1String(".xlsx")) && !lower.endsWith(QLatin1String(".csv"))) {
        usage = QStringLiteral("-o '%1': the name must end in .xlsx or .csv").arg(out);
        return nullptr;
    }
    // As "monitor --log": an existing file is replaced only when asked to.
    struct stat st {};
    if (!force && ::stat(out.toLocal8Bit().constData(), &st) == 0) {
        usage = QStringLiteral("-o: %1 exists; give --force to overwrite it").arg(out);
        return nullptr;
    }
    return std::make_unique<LogExportCommand>(file.toStdString(), run, out.toStdString());
}

}  // namespace

std::string LogInfoText(const std::string& path, const LogFile& log) {
    std::string s =
        path + ": " + std::to_string(log.Runs.size()) + (log.Runs.size() == 1 ? " run" : " runs");
    if (log.iSkipped) s += ", skipped lines: " + std::to_string(log.iSkipped);
    s += "\n";
    for (std::size_t i = 0; i < log.Runs.size(); ++i) {
        const LogRun& r = log.Runs[i];
        s += "run " + std::to_string(i + 1) + " (line " + std::to_string(r.iStartLine) + ")\n";
        s += "  start:   " + FrameTime(r.StartText, "Start: ") + "\n";
        s +=
            "  stop:    " +
            (r.StopText.empty() ? std::string("(no stop line)") : FrameTime(r.StopText, "Stop: ")) +
            "\n";
        s +=
            "  level:   " + (r.iLevel < 0 ? std::string("(no header)") : std::to_string(r.iLevel)) +
            "\n";
        s += "  records: " + std::to_string(r.Records()) + "\n";
        s += "  missing ticks: " + std::to_string(r.MissingTicks()) + "\n";
        if (r.iSkipped) s += "  skipped lines: " + std::to_string(r.iSkipped) + "\n";
        if (r.StopMismatch() < 0) s += "  time approximate: the ticks do not reach the stop time\n";
        if (r.StopMismatch() > 0) s += "  time approximate: the ticks go past the stop time\n";
        static const char* const kNames[3] = {"TBak", "TDef", "TCol"};
        static const int kColumns[3] = {0, 2, 3};
        for (int k = 0; k < 3; ++k) {
            s += std::string("  ") + kNames[k] + ":    ";
            if (r.Records() == 0 || r.Width() < 4 || r.Min.size() < 4) {
                s += "-\n";
                continue;
            }
            const auto c = std::size_t(kColumns[k]);
            s += "min " + CFormat("%.2f", r.Min[c]) + "  max " + CFormat("%.2f", r.Max[c]) + "\n";
        }
    }
    return s;
}

std::vector<CtlCommandInfo> LogCommands() {
    return {{"log", "info FILE | export FILE [--run N] -o OUT.xlsx|OUT.csv [--force]",
             "Read a data log back: each run's frame, level, records, missing ticks and "
             "temperature range, or one run as a workbook or a UTF-8 CSV (an existing OUT "
             "only with --force).",
             ParseLog}};
}
