#include "trend/Export.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "settings/CNumber.h"

namespace {

const char* const kSixNames[6] = {"TBak", "PBak", "TDef", "TCol", "PowBak", "PowCol"};
constexpr std::size_t kMaxSheetRows = 1048576;

// Local broken-down time with the fraction of a second, rounded to milliseconds.
void LocalTime(double t, std::tm& tm, int& ms) {
    double whole = std::floor(t);
    ms = int(std::lround((t - whole) * 1000));
    if (ms >= 1000) {
        whole += 1;
        ms -= 1000;
    }
    const std::time_t tt = std::time_t(whole);
    tm = std::tm{};
    localtime_r(&tt, &tm);
}

std::string Number(double v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string();
}

bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// RFC 4180 quoting where a field needs it.
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

}  // namespace

std::string IsoLocalTime(double t) {
    std::tm tm;
    int ms;
    LocalTime(t, tm, ms);
    return CFormat("%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                   tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

ExportTable TableFromRun(const LogRun& run) {
    ExportTable t;
    if (!run.Columns.empty()) t.Columns = run.Columns;  // "Time" first, as the log has it
    t.Clock.reserve(run.Records());
    for (std::size_t r = 0; r < run.Records(); ++r) {
        t.Clock.push_back(run.RecordTime(r));
        t.Values.push_back(run.Ticks[r]);
        for (std::size_t c = 0; c < run.Width(); ++c) t.Values.push_back(run.Value(r, c));
    }
    t.Params.push_back(run.StartText);
    for (const auto& l : run.Summary) t.Params.push_back(l);
    if (!run.StopText.empty()) t.Params.push_back(run.StopText);
    return t;
}

ExportTable TableFromHistory(const History& h, double t0, double t1) {
    ExportTable t;
    std::vector<int> channels;
    for (int c = 0; c < 6; ++c)
        if (h.Present(c)) {
            channels.push_back(c);
            t.Columns.push_back(kSixNames[c]);
        }
    std::size_t first, last;
    h.Range(t0, t1, first, last);
    for (std::size_t i = first; i < last; ++i) {
        t.Clock.push_back(h.Time(i));
        for (int c : channels) t.Values.push_back(h.Value(i, c));
    }
    return t;
}

bool WriteCsv(const std::string& path, const ExportTable& table, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wbe");  // e: close-on-exec
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string out = "\xEF\xBB\xBF" "Clock";
    for (const auto& c : table.Columns) out += "," + CsvField(c);
    out += "\r\n";
    const std::size_t w = table.Columns.size();
    bool ok = true;
    for (std::size_t r = 0; r < table.Clock.size() && ok; ++r) {
        out += IsoLocalTime(table.Clock[r]);
        for (std::size_t c = 0; c < w; ++c) {
            const double v = table.Values[r * w + c];
            out += ',';
            if (std::isfinite(v)) out += Number(v);
        }
        out += "\r\n";
        if (out.size() > (1 << 16)) {
            ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
            out.clear();
        }
    }
    if (ok) ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    const int saved = errno;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        error = path + ": " + std::strerror(saved ? saved : errno);
        return false;
    }
    return true;
}

bool WriteXlsx(const std::string& path, const ExportTable& table, std::string& error) {
    if (table.Clock.size() + 1 > kMaxSheetRows) {
        error = "too many rows for one sheet (" + std::to_string(table.Clock.size()) +
                "; a sheet holds " + std::to_string(kMaxSheetRows - 1) + ")";
        return false;
    }
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go out in order; memory stays flat
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb) {
        error = path + ": cannot create the workbook";
        return false;
    }
    lxw_format* clockFormat = workbook_add_format(wb);
    format_set_num_format(clockFormat, "yyyy-mm-dd\"T\"hh:mm:ss.000");
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_worksheet* data = workbook_add_worksheet(wb, "Данные");
    lxw_worksheet* params = workbook_add_worksheet(wb, "Параметры");
    lxw_error rc = LXW_NO_ERROR;
    auto keep = [&rc](lxw_error e) {
        if (rc == LXW_NO_ERROR) rc = e;
    };
    if (!data || !params) rc = LXW_ERROR_MEMORY_MALLOC_FAILED;
    const std::size_t w = table.Columns.size();
    if (rc == LXW_NO_ERROR) {
        worksheet_set_column(data, 0, 0, 24, nullptr);
        keep(worksheet_write_string(data, 0, 0, "Clock", bold));
        for (std::size_t c = 0; c < w; ++c)
            keep(worksheet_write_string(data, 0, lxw_col_t(c + 1), table.Columns[c].c_str(), bold));
        worksheet_freeze_panes(data, 1, 1);
        for (std::size_t r = 0; r < table.Clock.size() && rc == LXW_NO_ERROR; ++r) {
            std::tm tm;
            int ms;
            LocalTime(table.Clock[r], tm, ms);
            lxw_datetime dt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                            tm.tm_sec + ms / 1000.0};
            const auto row = lxw_row_t(r + 1);
            keep(worksheet_write_datetime(data, row, 0, &dt, clockFormat));
            for (std::size_t c = 0; c < w; ++c) {
                const double v = table.Values[r * w + c];
                if (std::isfinite(v)) keep(worksheet_write_number(data, row, lxw_col_t(c + 1), v, nullptr));
            }
        }
        worksheet_set_column(params, 0, 0, 100, nullptr);
        for (std::size_t i = 0; i < table.Params.size(); ++i)
            keep(worksheet_write_string(params, lxw_row_t(i), 0, table.Params[i].c_str(), nullptr));
    }
    const lxw_error closed = workbook_close(wb);  // frees the workbook whatever happened
    keep(closed);
    if (rc != LXW_NO_ERROR) {
        error = path + ": " + lxw_strerror(rc);
        return false;
    }
    return true;
}

bool WriteTable(const std::string& path, const ExportTable& table, std::string& error) {
    return EndsWith(path, ".xlsx") ? WriteXlsx(path, table, error) : WriteCsv(path, table, error);
}
