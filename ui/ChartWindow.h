#pragma once
// "KR52 — графики": the run as curves in four panes on one time axis, live from the history or
// for a data log read back. Drawing asks the history for the points of the range shown at the
// panes' width, so a refresh costs the same after a minute or a week.
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "controller/TickRecord.h"
#include "settings/ModeParams.h"
#include "trend/History.h"
#include "trend/LogReader.h"

class QAbstractButton;
class QButtonGroup;
class QChart;
class QHBoxLayout;
class QLabel;
class ProfileStore;
class QPushButton;

class ChartWindow : public QWidget {
    Q_OBJECT
public:
    // `profile` keeps the window's size and gives the units (may be null).
    explicit ChartWindow(ProfileStore* profile, QWidget* parent = nullptr);
    ~ChartWindow() override;

    // The live history (not owned); the window follows the present by default.
    void ShowLive(const History* history);
    // Reads a data log; `run` counts from 1, 0 asks which one when there are several. False
    // with the reason in `error` (the window keeps what it showed).
    bool OpenLog(const QString& path, int run, QString* error = nullptr);
    // The units of the axes' titles and the readout.
    void SetUnits(const SensUnits& units);
    // Redraws now, the value axes fitted to what is shown; ticks schedule one through
    // TickSink(), which keeps the value axes while the curves stay well within them.
    void Refresh();
    // Registered with the controller: each record schedules one refresh while the window shows.
    TickListener* TickSink() { return &sink_; }

    // The view. A span of 0 is "Всё".
    void SetSpan(double seconds);
    double Span() const { return span_; }
    bool Following() const { return bFollow_; }
    void ReturnToFollowing();
    void ZoomAt(double factor, double atTime);
    void PanBy(double seconds);
    double ViewStart() const { return t0_; }
    double ViewEnd() const { return t1_; }

    bool SavePng(const QString& path);
    // The range shown, by the file's extension (.xlsx, else CSV).
    bool ExportShown(const QString& path, QString& error);

    // For tests and the readout: the panes (0 the column's temperatures, 1 the tank's, 2 its
    // pressure, 3 the powers), and a curve's drawn stretches and points by its legend name.
    QChart* Pane(int i) const;
    int Stretches(const QString& curve) const;
    int Points(const QString& curve) const;
    // What a pane paints of a curve: a polyline per stretch in the chart's coordinates (empty
    // while the curve is hidden), its pen, and the filled outlines shaded under it.
    std::vector<QPolygonF> DrawnLines(const QString& curve) const;
    QPen CurvePen(const QString& curve) const;
    // A curve's stretches as (time in seconds, value), as the last refresh took them.
    std::vector<QPolygonF> CurveData(const QString& curve) const;
    std::vector<QPolygonF> DrawnShades(const QString& curve) const;
    // A limit outside its pane's range, drawn along the nearer edge with its value: the texts.
    QStringList EdgeMarks(int pane) const;
    // The history's marks within the view (a run program's stage changes): a line across every
    // pane at `x` (the chart's coordinates, the same in each pane), named in the upper pane.
    struct StageLine {
        double x;
        QString text;
        int row;  // the name's row below the upper pane's top: names that would overlap step down
        bool bLeft;  // the name left of its line, where right of it would leave the plot
    };
    std::vector<StageLine> StageLines() const;
    // A value axis' title and its round steps' labels, as drawn (3 + 1: the right axis).
    QString AxisTitle(int axis) const;
    QStringList AxisLabels(int axis) const;
    bool CurveVisible(const QString& curve) const;
    void SetCurveVisible(const QString& curve, bool visible);
    QString NoteText() const;
    // The clock times under the lowest pane, left to right, and where they stand (seconds).
    QStringList TimeLabels() const;
    std::vector<double> TimeTicks() const;
    QString ReadoutAt(double t) const;
    QAbstractButton* ViewButton(double seconds) const;
    const History& ShownHistory() const { return *history_; }
    const LogRun* Run() const { return bLog_ ? &run_ : nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void OnSavePng();
    void OnExport();
    void OnOpenLog();

private:
    struct Sink : TickListener {
        ChartWindow* w = nullptr;
        void OnTickRecord(const TickRecord&) override;
    };
    struct Curve;
    class TrendView;
    class PlotLayer;
    class TimeAxisLabels;
    struct Scale;
    class ScaleStrip;

    void Build();
    QHBoxLayout* BuildBar();
    QWidget* BuildPanes();
    void AddCurves();
    void ScheduleRefresh(bool byTick = false);
    void Draw(bool refit);
    // The parameter changes that reach into the view [first, last), and the history's end.
    struct ParamSpan {
        std::size_t first, last;
        double tEnd;
    };
    // What the curves draw of the range shown, at `pixels` columns.
    void TakeDataCurves(int pixels, bool bDiffMode);
    void TakeParamLines(const ParamSpan& span);
    void TakeShades(int pixels, const ParamSpan& span);
    bool NeedsRedraw() const;
    void ComputeRange();
    void UpdateAxes(bool refit);
    void FitLayers(int pane);
    void Relayout();
    void PlaceOnScreen();
    struct EdgeMark {
        QPointF at;  // the text's anchor at the pane's edge, in the chart's coordinates
        bool bTop;
        QString text;
        QColor colour;
    };
    std::vector<EdgeMark> Marks(int pane) const;
    void UpdateNote();
    Curve* Find(const QString& name) const;
    void SaveSize();

    ProfileStore* profile_;
    Sink sink_;
    const History* history_ = nullptr;
    History logHistory_;
    LogRun run_;
    bool bLog_ = false;
    int iSkipped_ = 0;
    int iRun_ = 0, iRunCount_ = 0;
    bool bRefreshPending_ = false;
    bool bPendingRefit_ = false;
    // What the last refresh drew from.
    std::size_t drawnSamples_ = 0, drawnParams_ = 0, drawnStretches_ = 0, drawnMarks_ = 0;
    double drawnEnd_ = 0;

    SensUnits units_;
    bool bPlaced_ = false;
    // The plot areas' left and right margins: the widest value labels with their titles.
    int margin_[2];
    // The time grid: round clock times within the view, with their labels.
    std::vector<double> timeTicks_;

    double span_ = 900;
    bool bFollow_ = true;
    double t0_ = 0, t1_ = 0;

    std::vector<std::unique_ptr<Curve>> curves_;
    std::vector<TrendView*> views_;
    std::vector<PlotLayer*> plots_;
    TimeAxisLabels* timeLabels_ = nullptr;
    // The value axes: the three panes' left ones, then the upper pane's right one.
    std::unique_ptr<Scale[]> scales_;
    std::vector<ScaleStrip*> strips_;
    std::vector<QChart*> charts_;
    QButtonGroup* spanGroup_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* readout_ = nullptr;
    QWidget* panes_ = nullptr;
};
