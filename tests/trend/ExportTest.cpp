/*
 * Takes a parsed log run and a live history through the table builders and writers, then checks
 * the bytes or cells that come out. Runs are written as log text and parsed back, so a change in
 * the log's formatters or parser can fail these tests too. Both sources end in an ExportTable, and
 * WriteTable chooses CSV or workbook by the path's extension. The fixture sets the time zone
 * before a run is formatted, because the log text and the Clock column are in local time.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "controller/Cp1251.h"
#include "controller/DataLog.h"
#include "trend/Export.h"

namespace {

// Binary mode keeps the byte order mark and the CRLF ends as they are on disk. A file that can't
// be opened gives an empty string, so it shows up as a mismatch in the caller.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "Europe/Moscow", 1);  // UTC+3 all year: local time differs from UTC
        // The C library's local time follows the new TZ surely only after tzset. The setting
        // belongs to the whole process and is not put back in TearDown.
        tzset();
        char tmpl[] = "/tmp/kr52-export-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // A level-1 run: ticks 1 and 3; start 2026-12-22 00:11:21 Moscow time.
    LogRun MakeRun() {
        std::string s =
            LogStartLine(kStart) +
            "Bak mode=1;Мощность(%)= 40.00; dBakTMax= 98.00;\n"
            "Sliv mode=0;Не используется=  7.00;dSlivTColMax= 95.00; dSlivTDefMax= 78.60\n" +
            LogHeader(1);
        const PidLog none{};
        const BrezLog brez{};
        s += LogRecord(1, 1, 85.5, 1.25, 78, 80.25, 40, 100, none, none, brez);
        // Tick 2 is left out, so the second row's clock must come from the tick number and not
        // from the row count: (3 - 1) * 1.1 s = 2.2 s after the start, 00:11:23.200.
        s += LogRecord(1, 3, -0.5, 0, 100, 1000, 0, 0, none, none, brez);
        s += LogStopLine(kStart + 3);
        LogFile log;
        ParseLog(Utf8ToCp1251(s), log);
        return log.Runs.at(0);
    }

    static constexpr std::time_t kStart = 1797887481;  // 2026-12-21T21:11:21Z
    std::string dir_;
};

TEST_F(Export, CsvBytes) {
    std::string error;
    const std::string path = dir_ + "/run.csv";
    ASSERT_TRUE(WriteTable(path, TableFromRun(MakeRun()), error)) << error;
    // Numbers carry no padding or trailing zeros: the log's 78.00 comes out as 78. The Time column
    // holds the tick number, and Clock the moment worked out from it.
    EXPECT_EQ(Slurp(path),
              "\xEF\xBB\xBF"
              "Clock,Time,TBak,PBak,TDef,TCol,PowBak,PowCol\r\n"
              "2026-12-22T00:11:21.000,1,85.5,1.25,78,80.25,40,100\r\n"
              "2026-12-22T00:11:23.200,3,-0.5,0,100,1000,0,0\r\n");
}

TEST_F(Export, CsvQuotesFieldsThatNeedIt) {
    ExportTable t;
    // The table has no rows, so the header is the whole output. A comma or a quote puts the field
    // in quotes and inner quotes are doubled, while Clock stays bare.
    t.Columns = {"a,b", "say \"x\""};
    std::string error;
    const std::string path = dir_ + "/q.csv";
    ASSERT_TRUE(WriteCsv(path, t, error));
    EXPECT_EQ(Slurp(path),
              "\xEF\xBB\xBF"
              "Clock,\"a,b\",\"say \"\"x\"\"\"\r\n");
}

TEST_F(Export, WorkbookCellsAsASpreadsheetReadsThem) {
    std::string error;
    const std::string path = dir_ + "/run.xlsx";
    ASSERT_TRUE(WriteTable(path, TableFromRun(MakeRun()), error)) << error;
    const std::string dump = dir_ + "/cells.txt";
    ASSERT_EQ(std::system((std::string(KR52_SYSTEM_PYTHON) + " " + KR52_CHECK_XLSX + " '" + path +
                           "' > '" + dump + "'")
                              .c_str()),
              0);
    // sheet \t cell -> type \t value \t format
    std::map<std::string, std::string> cells;
    std::istringstream in(Slurp(dump));
    for (std::string line; std::getline(in, line);) {
        const auto a = line.find('\t'), b = line.find('\t', a + 1);
        // The key is everything up to the second tab and the value is the rest: sheet, B2, int, 1,
        // General splits into sheet and B2 on one side, int, 1 and General on the other.
        cells[line.substr(0, b)] = line.substr(b + 1);
    }
    const std::map<std::string, std::string> want = {
        {"Данные\tA1", "str\t'Clock'\tGeneral"},
        {"Данные\tB1", "str\t'Time'\tGeneral"},
        {"Данные\tC1", "str\t'TBak'\tGeneral"},
        {"Данные\tH1", "str\t'PowCol'\tGeneral"},
        {"Данные\tA2", "datetime\t2026-12-22T00:11:21\tyyyy-mm-dd\"T\"hh:mm:ss.000"},
        {"Данные\tB2", "int\t1\tGeneral"},
        {"Данные\tC2", "float\t85.5\tGeneral"},
        {"Данные\tF2", "float\t80.25\tGeneral"},
        {"Данные\tH2", "int\t100\tGeneral"},
        {"Данные\tA3", "datetime\t2026-12-22T00:11:23.200000\tyyyy-mm-dd\"T\"hh:mm:ss.000"},
        {"Данные\tC3", "float\t-0.5\tGeneral"},
        {"Данные\tF3", "int\t1000\tGeneral"},
        {"Параметры\tA1", "str\t'Start: Tuesday, December 22, 2026 0:11:21;'\tGeneral"},
        {"Параметры\tA2", "str\t'Bak mode=1;Мощность(%)= 40.00; dBakTMax= 98.00;'\tGeneral"},
        {"Параметры\tA4", "str\t'Stop: Tuesday, December 22, 2026 0:11:24'\tGeneral"},
    };
    // operator[] adds an empty entry for a cell missing from the dump, so the comparison fails and
    // names it. Only wanted cells can be added this way, which keeps the two counts below valid.
    for (const auto& [cell, value] : want) EXPECT_EQ(cells[cell], value) << cell;
    // Two records fill rows 2 and 3 under the header, and Clock, Time and six values fill columns
    // A to H, so A4 and I2 are the first cells outside the table.
    EXPECT_EQ(cells.count("Данные\tA4"), 0u);
    EXPECT_EQ(cells.count("Данные\tI2"), 0u);
}

TEST_F(Export, HistoryRangeWithTheSixValuesThatArePresent) {
    History h;
    const double v[6] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 10; ++i) h.Append(kStart + i, v);
    h.SetPresent(kPowBak, false);
    h.SetPresent(kPowCol, false);
    const ExportTable t = TableFromHistory(h, kStart + 2, kStart + 4);
    EXPECT_EQ(t.Columns, (std::vector<std::string>{"TBak", "PBak", "TDef", "TCol"}));
    // Both ends of the range are included: seconds 2, 3 and 4 give three rows, and three rows of
    // the four columns left give 12 values.
    EXPECT_EQ(t.Clock.size(), 3u);
    EXPECT_EQ(t.Values.size(), 12u);
}

TEST_F(Export, UnwritablePlaceIsAnErrorNamingThePath) {
    std::string error;
    const ExportTable t;
    for (const char* name : {"/no/such/dir/x.csv", "/no/such/dir/x.xlsx"}) {
        EXPECT_FALSE(WriteTable(name, t, error)) << name;
        EXPECT_NE(error.find("/no/such/dir/x."), std::string::npos) << error;
    }
}

}  // namespace
