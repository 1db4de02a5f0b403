/*
 * Runs the kr52ctl program through the shell and checks its "log info" and "log export" commands
 * by exit status, printed text and written files. A fixture gives each test a temporary folder for
 * the profile, logs, exports and captured output. Commands are put together by Ctl and run by Sh,
 * mostly on a log that TwoRunLog first makes with the simulated column. Workbooks are dumped to
 * tab-separated text by a Python script, and one test compares that dump cell by cell with what
 * ReadLog parses from the same log.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "trend/LogReader.h"

namespace {

// Reads in binary mode, so \r\n and a leading byte order mark reach the comparisons unchanged. A
// file that cannot be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class LogCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kr52-logcmd-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Runs a shell command line; its exit status, stdout and stderr.
    int Sh(const std::string& line, std::string& out, std::string& err) {
        // Both captures go to fixed names in dir_, so each call replaces the output of the one
        // before. The redirections come last and apply only to the final command of a compound
        // line.
        const int rc = std::system((line + " > '" + dir_ + "/out' 2> '" + dir_ + "/err'").c_str());
        out = Slurp(dir_ + "/out");
        err = Slurp(dir_ + "/err");
        // The wait status is not the exit code: exit 2 typically arrives as 0x200 and is unpacked
        // to 2. The -1 for a shell that did not exit normally lies outside 0..255, so it matches
        // no expected status.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string Ctl(const std::string& args) {
        return std::string(KR52CTL_PATH) + " --profile '" + dir_ + "/p.ini' " + args;
    }
    // Two monitoring runs of the simulated column in one log, as kr52ctl monitor writes them.
    std::string TwoRunLog(int level) {
        // The level is part of the name, so logs of different levels can stand side by side in one
        // test.
        const std::string log = dir_ + "/log" + std::to_string(level) + ".txt";
        std::string out, err;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string does not allow.
        EXPECT_EQ(Sh(Ctl("--simulate monitor --tick-ms 0 --ticks 30 --quiet --params --level " +
                         std::to_string(level) + " --log '" + log + "'"),
                     out, err),
                  0)
            << err;
        // The run must be in memory before the next line opens the same path, because opening
        // truncates it. The temporary stream closes at the end of its statement, so the doubled
        // log is complete on return.
        const std::string one = Slurp(log);
        std::ofstream(log, std::ios::binary) << one << one;
        return log;
    }
    std::string dir_;
};

TEST_F(LogCommands, InfoNamesEachRun) {
    const std::string log = TwoRunLog(1);
    std::string out, err;
    ASSERT_EQ(Sh(Ctl("log info '" + log + "'"), out, err), 0) << err;
    EXPECT_NE(out.find(": 2 runs\n"), std::string::npos) << out;
    EXPECT_NE(out.find("run 2 (line "), std::string::npos) << out;
    EXPECT_NE(out.find("  level:   1\n  records: 30\n  missing ticks: 0\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  TBak:    min "), std::string::npos) << out;
}

// The stop line against the ticks: 100 ticks end 108.9 s after the start.
TEST_F(LogCommands, InfoSaysWhetherTheTicksFallShortOfTheStopTimeOrGoPastIt) {
    struct Case {
        const char* stop;
        const char* says;  // null: no note
    } cases[] = {
        {"Tuesday, December 22, 2026 0:13:10", nullptr},  // 108.9 s: agrees
        {"Tuesday, December 22, 2026 1:11:21", "the ticks do not reach the stop time"},
        {"Tuesday, December 22, 2026 0:11:51", "the ticks go past the stop time"},
    };
    for (const Case& c : cases) {
        std::string text =
            "Start: Tuesday, December 22, 2026 0:11:21;\r\nTime\tTBak\tPBak\tTDef\tTCol\r\n";
        for (int i = 1; i <= 100; ++i)
            text += std::to_string(i) + "\t 80.00\t  1.00\t 70.00\t 75.00\r\n";
        text += std::string("Stop: ") + c.stop + "\r\n\r\n";
        const std::string log = dir_ + "/stop.txt";
        std::ofstream(log, std::ios::binary) << text;
        std::string out, err;
        ASSERT_EQ(Sh(Ctl("log info '" + log + "'"), out, err), 0) << err;
        // Checked both ways: a note where none is due fails just as a missing one does.
        EXPECT_EQ(out.find("time approximate") != std::string::npos, c.says != nullptr) << out;
        if (c.says) {
            EXPECT_NE(out.find(std::string("  time approximate: ") + c.says + "\n"),
                      std::string::npos)
                << out;
        }
    }
}

TEST_F(LogCommands, ExportWritesTheRunsValuesIntoTypedCells) {
    for (int level : {0, 2}) {
        const std::string log = TwoRunLog(level);
        LogFile parsed;
        std::string error;
        ASSERT_TRUE(ReadLog(log, parsed, error));
        ASSERT_EQ(parsed.Runs.size(), 2u);
        // --run counts from 1 and the vector from 0, so this is the run exported below as --run 2.
        const LogRun& run = parsed.Runs[1];
        std::string out, err;
        const std::string xlsx = dir_ + "/run" + std::to_string(level) + ".xlsx";
        ASSERT_EQ(Sh(Ctl("log export '" + log + "' --run 2 -o '" + xlsx + "'"), out, err), 0)
            << err;
        ASSERT_EQ(Sh(std::string(KR52_SYSTEM_PYTHON) + " " + KR52_CHECK_XLSX + " '" + xlsx + "'",
                     out, err),
                  0)
            << err;
        // Every value of the run is a number cell in its column; the header is the log's.
        std::istringstream in(out);
        std::size_t numbers = 0, dates = 0, headers = 0, params = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string sheet, cell, type, value;
            std::getline(f, sheet, '\t');
            std::getline(f, cell, '\t');
            std::getline(f, type, '\t');
            std::getline(f, value, '\t');
            if (sheet == "Параметры") {
                ++params;
                continue;
            }
            // Takes one column letter, so it works for columns A to Z. Cell C5 gives col 2 and row
            // 5.
            const int col = cell[0] - 'A';
            const int row = std::stoi(cell.substr(1));
            if (row == 1) {
                ++headers;
                // The script prints strings in quotes. Column A is the added Clock, so Columns[0]
                // is the header of B.
                EXPECT_EQ(value,
                          "'" + (col == 0 ? std::string("Clock") : run.Columns[col - 1]) + "'");
                continue;
            }
            if (col == 0) {
                EXPECT_EQ(type, "datetime") << cell;
                ++dates;
                continue;
            }
            // Fatal, because std::stod below would throw on a cell that is not a number.
            ASSERT_TRUE(type == "int" || type == "float") << cell << " " << type;
            // Row 1 is the header, so records start at row 2; column B holds the tick and Value
            // counts the columns after it. B2 is compared with Ticks[0], C5 with Value(3, 0).
            const double want = col == 1 ? run.Ticks[row - 2] : run.Value(row - 2, col - 2);
            EXPECT_EQ(std::stod(value), want) << cell;
            ++numbers;
        }
        EXPECT_EQ(headers, run.Columns.size() + 1);
        EXPECT_EQ(dates, run.Records());
        // Zero cells are written as numbers too, so every cell is there.
        EXPECT_EQ(numbers, run.Records() * run.Columns.size());
        EXPECT_EQ(params, 2 + run.Summary.size());
    }
}

TEST_F(LogCommands, ExportErrorsNameWhatWasWrong) {
    const std::string log = TwoRunLog(0);
    // Status 2 goes with a faulty command line, status 1 with a request that the log file cannot
    // satisfy. LOG0.TXT.csv only resembles the name of log0.txt, so that export must succeed.
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"log export '" + log + "' -o '" + dir_ + "/x.xlsx'", 1, "choose one with --run 1..2"},
        {"log export '" + log + "' --run 3 -o '" + dir_ + "/x.xlsx'", 1, "the file holds 2 runs"},
        {"log export '" + log + "' --run 1 -o '" + dir_ + "/x.ods'", 2,
         "must end in .xlsx or .csv"},
        {"log export '" + log + "' --run 1", 2, "needs -o"},
        {"log export '" + dir_ + "/none.txt' -o '" + dir_ + "/x.csv'", 1, "none.txt"},
        {"log export '" + log + "' --run 1 -o '" + dir_ + "/LOG0.TXT.csv'", 0, ""},
        {"log info", 2, "info expects FILE"},
        {"log frobnicate", 2, "unknown log command 'frobnicate'"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(Sh(Ctl(c.args), out, err), c.status) << c.args << "\n" << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << "\n" << err;
    }
    // The log itself as the output is refused and the log stays as it was.
    const std::string before = Slurp(log);
    // The log's own .txt name would already be refused for its ending. A link ending in .csv
    // passes that check and reaches the one for the same file.
    const std::string csvLink = dir_ + "/link.csv";
    ASSERT_EQ(::symlink(log.c_str(), csvLink.c_str()), 0);
    std::string out, err;
    // With --force the existing link is no reason to refuse, which leaves only the identity of the
    // file.
    EXPECT_EQ(Sh(Ctl("log export '" + log + "' --run 1 -o '" + csvLink + "' --force"), out, err),
              1);
    EXPECT_NE(err.find("is the log itself"), std::string::npos) << err;
    EXPECT_EQ(Slurp(log), before);
}

// A coefficient "%6.2f" would show as 0.00 reaches the log's summary and the workbook's sheet
// "Параметры" in its exact text.
TEST_F(LogCommands, ASmallCoefficientReachesTheWorkbookAsItIs) {
    const std::string log = dir_ + "/small.txt", xlsx = dir_ + "/small.xlsx";
    std::string out, err;
    ASSERT_EQ(Sh(Ctl("--simulate monitor --tick-ms 0 --ticks 3 --quiet --params --level 2 "
                     "--set BakMode=2 --set PBak_Pid_K_Int=0.0015 --log '" +
                     log + "'"),
                 out, err),
              0)
        << err;
    EXPECT_NE(Slurp(log).find("PBak PID params:K_Prop= 10.00; K_Int=0.0015; K_Dif=1000.00; "),
              std::string::npos)
        << Slurp(log);
    // This log holds a single run, so the export needs no --run.
    ASSERT_EQ(Sh(Ctl("log export '" + log + "' -o '" + xlsx + "'"), out, err), 0) << err;
    ASSERT_EQ(
        Sh(std::string(KR52_SYSTEM_PYTHON) + " " + KR52_CHECK_XLSX + " '" + xlsx + "'", out, err),
        0)
        << err;
    EXPECT_NE(out.find("Параметры\tA4\tstr\t'PBak PID params:K_Prop= 10.00; K_Int=0.0015; "),
              std::string::npos)
        << out;
}

// As "monitor --log": a file that exists is replaced only with --force.
TEST_F(LogCommands, ExportOverwritesOnlyWithForce) {
    const std::string log = TwoRunLog(0);
    const std::string csv = dir_ + "/old.csv";
    {
        // The inner block closes the stream, so the text is on disk before kr52ctl looks at the
        // file.
        std::ofstream f(csv);
        f << "keep me\n";
    }
    std::string out, err;
    EXPECT_EQ(Sh(Ctl("log export '" + log + "' --run 1 -o '" + csv + "'"), out, err), 2);
    // Compares the whole of stderr, so any extra output fails too.
    EXPECT_EQ(err, "kr52ctl: log: -o: " + csv + " exists; give --force to overwrite it\n");
    EXPECT_EQ(Slurp(csv), "keep me\n");
    EXPECT_EQ(Sh(Ctl("log export '" + log + "' --run 1 --force -o '" + csv + "'"), out, err), 0)
        << err;
    // rfind from position 0 can match only at the start, so this is a prefix test for the UTF-8
    // byte order mark and the first header. The literal is split because the C of Clock would
    // otherwise be read as another hex digit of \xBF.
    EXPECT_EQ(Slurp(csv).rfind("\xEF\xBB\xBF"
                               "Clock,",
                               0),
              0u);
}

}  // namespace
