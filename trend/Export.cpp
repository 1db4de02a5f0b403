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

namespace {

class CsvWriter : public TableWriter {
public:
    CsvWriter(std::string path, std::FILE* f, std::size_t width)
        : path_(std::move(path)), f_(f), width_(width) {}
    ~CsvWriter() override {
        if (f_) std::fclose(f_);
    }
    bool Head(const std::vector<std::string>& columns) {
        out_ =
            "\xEF\xBB\xBF"
            "Clock";
        for (const auto& c : columns) out_ += "," + CsvField(c);
        out_ += "\r\n";
        return true;
    }
    bool Row(double clock, const double* values) override {
        if (!ok_) return false;
        out_ += IsoLocalTime(clock);
        for (std::size_t c = 0; c < width_; ++c) {
            out_ += ',';
            if (std::isfinite(values[c])) out_ += Number(values[c]);
        }
        out_ += "\r\n";
        if (out_.size() > (1 << 16)) Spill();
        return ok_;
    }
    bool Finish(const std::vector<std::string>&, std::string& error) override {
        if (ok_) Spill();
        const int saved = errno_;
        const bool closed = std::fclose(f_) == 0;
        f_ = nullptr;
        if (!ok_ || !closed) {
            error = path_ + ": " + std::strerror(saved ? saved : errno);
            return false;
        }
        return true;
    }

private:
    void Spill() {
        ok_ = std::fwrite(out_.data(), 1, out_.size(), f_) == out_.size();
        if (!ok_) errno_ = errno;
        out_.clear();
    }
    std::string path_;
    std::FILE* f_;
    std::size_t width_;
    std::string out_;
    bool ok_ = true;
    int errno_ = 0;
};

class XlsxWriter : public TableWriter {
public:
    XlsxWriter(std::string path, lxw_workbook* wb, std::size_t width)
        : path_(std::move(path)), wb_(wb), width_(width) {}
    ~XlsxWriter() override {
        if (wb_) workbook_close(wb_);
    }
    void Head(const std::vector<std::string>& columns) {
        clockFormat_ = workbook_add_format(wb_);
        format_set_num_format(clockFormat_, "yyyy-mm-dd\"T\"hh:mm:ss.000");
        lxw_format* bold = workbook_add_format(wb_);
        format_set_bold(bold);
        data_ = workbook_add_worksheet(wb_, "Данные");
        params_ = workbook_add_worksheet(wb_, "Параметры");
        if (!data_ || !params_) {
            Keep(LXW_ERROR_MEMORY_MALLOC_FAILED);
            return;
        }
        worksheet_set_column(data_, 0, 0, 24, nullptr);
        Keep(worksheet_write_string(data_, 0, 0, "Clock", bold));
        for (std::size_t c = 0; c < columns.size(); ++c)
            Keep(worksheet_write_string(data_, 0, lxw_col_t(c + 1), columns[c].c_str(), bold));
        worksheet_freeze_panes(data_, 1, 1);
    }
    bool Row(double clock, const double* values) override {
        ++rows_;
        if (rc_ != LXW_NO_ERROR || rows_ + 1 > kMaxSheetRows) return false;
        std::tm tm;
        int ms;
        LocalTime(clock, tm, ms);
        lxw_datetime dt{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour,        tm.tm_min,     tm.tm_sec + ms / 1000.0};
        const auto row = lxw_row_t(rows_);
        Keep(worksheet_write_datetime(data_, row, 0, &dt, clockFormat_));
        for (std::size_t c = 0; c < width_; ++c)
            if (std::isfinite(values[c]))
                Keep(worksheet_write_number(data_, row, lxw_col_t(c + 1), values[c], nullptr));
        return rc_ == LXW_NO_ERROR;
    }
    bool Finish(const std::vector<std::string>& params, std::string& error) override {
        if (rc_ == LXW_NO_ERROR) {
            worksheet_set_column(params_, 0, 0, 100, nullptr);
            for (std::size_t i = 0; i < params.size(); ++i)
                Keep(worksheet_write_string(params_, lxw_row_t(i), 0, params[i].c_str(), nullptr));
        }
        const lxw_error closed = workbook_close(wb_);  // frees the workbook whatever happened
        wb_ = nullptr;
        Keep(closed);
        if (rows_ + 1 > kMaxSheetRows) {
            // The workbook written is ours and holds only the first rows: not left as if whole.
            if (closed == LXW_NO_ERROR) std::remove(path_.c_str());
            error = "too many rows for one sheet (" + std::to_string(rows_) + "; a sheet holds " +
                    std::to_string(kMaxSheetRows - 1) + ")";
            return false;
        }
        if (rc_ != LXW_NO_ERROR) {
            error = path_ + ": " + lxw_strerror(rc_);
            return false;
        }
        return true;
    }

private:
    void Keep(lxw_error e) {
        if (rc_ == LXW_NO_ERROR) rc_ = e;
    }
    std::string path_;
    lxw_workbook* wb_;
    std::size_t width_;
    lxw_format* clockFormat_ = nullptr;
    lxw_worksheet* data_ = nullptr;
    lxw_worksheet* params_ = nullptr;
    lxw_error rc_ = LXW_NO_ERROR;
    std::size_t rows_ = 0;
};

std::unique_ptr<TableWriter> CreateCsv(const std::string& path,
                                       const std::vector<std::string>& columns,
                                       std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wbe");  // e: close-on-exec
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    auto w = std::make_unique<CsvWriter>(path, f, columns.size());
    w->Head(columns);
    return w;
}

std::unique_ptr<TableWriter> CreateXlsx(const std::string& path,
                                        const std::vector<std::string>& columns,
                                        std::string& error) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go out in order; memory stays flat
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb) {
        error = path + ": cannot create the workbook";
        return nullptr;
    }
    auto w = std::make_unique<XlsxWriter>(path, wb, columns.size());
    w->Head(columns);
    return w;
}

bool WriteAll(std::unique_ptr<TableWriter> w, const ExportTable& table, std::string& error) {
    if (!w) return false;
    const std::size_t n = table.Columns.size();
    for (std::size_t r = 0; r < table.Clock.size(); ++r)
        if (!w->Row(table.Clock[r], table.Values.data() + r * n)) break;
    return w->Finish(table.Params, error);
}

}  // namespace

std::unique_ptr<TableWriter> TableWriter::Create(const std::string& path,
                                                 const std::vector<std::string>& columns,
                                                 std::string& error) {
    return EndsWith(path, ".xlsx") ? CreateXlsx(path, columns, error)
                                   : CreateCsv(path, columns, error);
}

bool WriteCsv(const std::string& path, const ExportTable& table, std::string& error) {
    return WriteAll(CreateCsv(path, table.Columns, error), table, error);
}

bool WriteXlsx(const std::string& path, const ExportTable& table, std::string& error) {
    if (table.Clock.size() + 1 > kMaxSheetRows) {
        error = "too many rows for one sheet (" + std::to_string(table.Clock.size()) +
                "; a sheet holds " + std::to_string(kMaxSheetRows - 1) + ")";
        return false;
    }
    return WriteAll(CreateXlsx(path, table.Columns, error), table, error);
}

bool WriteTable(const std::string& path, const ExportTable& table, std::string& error) {
    return EndsWith(path, ".xlsx") ? WriteXlsx(path, table, error) : WriteCsv(path, table, error);
}
