#pragma once
// Tables for spreadsheets: an XLSX workbook with typed cells (what a spreadsheet opens right in
// any language) and a CSV for other tools (UTF-8 with a byte-order mark, ',' and '.').
#include <memory>
#include <string>
#include <vector>

#include "trend/History.h"
#include "trend/LogReader.h"

struct ExportTable {
    std::vector<std::string> Columns;  // the names after "Clock" (UTF-8)
    std::vector<double> Clock;         // seconds since the epoch, one per row
    std::vector<double> Values;        // Columns.size() per row
    // Lines for the second sheet "Параметры" (the start line, the summary, the stop line).
    std::vector<std::string> Params;
};

// A log's run: every column of the record, the frame lines and the summary.
ExportTable TableFromRun(const LogRun& run);
// The samples of a history within [t0, t1]: Clock and the six values (the present ones).
ExportTable TableFromHistory(const History& h, double t0, double t1);

// "2026-12-22T00:11:22.100", local time.
std::string IsoLocalTime(double t);

// A table written row by row as its rows come, in flat memory whatever their number.
class TableWriter {
public:
    // XLSX when `path` ends in .xlsx, else CSV; nullptr with a message in `error`.
    static std::unique_ptr<TableWriter> Create(const std::string& path,
                                               const std::vector<std::string>& columns,
                                               std::string& error);
    virtual ~TableWriter() = default;
    // One row: its clock (seconds since the epoch) and a value per column; a value that is not
    // finite is an empty cell. False once anything failed (Finish says what).
    virtual bool Row(double clock, const double* values) = 0;
    // The lines of the second sheet (XLSX only), then closes; false with a message naming what
    // went wrong. A workbook that would need more rows than a sheet has is not left behind.
    virtual bool Finish(const std::vector<std::string>& params, std::string& error) = 0;
};

// Writes `table` to `path`; false with a message naming what went wrong.
bool WriteXlsx(const std::string& path, const ExportTable& table, std::string& error);
bool WriteCsv(const std::string& path, const ExportTable& table, std::string& error);
// By the file's extension (.xlsx, else CSV).
bool WriteTable(const std::string& path, const ExportTable& table, std::string& error);
