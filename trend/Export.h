#pragma once
// Tables for spreadsheets: an XLSX workbook with typed cells (what a spreadsheet opens right in
// any language) and a CSV for other tools (UTF-8 with a byte-order mark, ',' and '.').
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

// Writes `table` to `path`; false with a message naming what went wrong.
bool WriteXlsx(const std::string& path, const ExportTable& table, std::string& error);
bool WriteCsv(const std::string& path, const ExportTable& table, std::string& error);
// By the file's extension (.xlsx, else CSV).
bool WriteTable(const std::string& path, const ExportTable& table, std::string& error);
