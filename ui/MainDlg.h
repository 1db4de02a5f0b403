#pragma once
// The main window: binds its widgets to the controller's form by control id and shows what the
// controller decides. Everything that is logic lives in Controller.
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "alarms/AlarmLifecycle.h"
#include "controller/Controller.h"
#include "controller/SwitchOff.h"
#include "controller/View.h"
#include "ui/Language.h"

class MqttLink;
struct MqttSettings;

namespace Ui {
class MainDlg;
}

class ChartWindow;
class History;
class ProgramDlg;
class ProgramRunner;
struct ProgramEvent;
class Kr52hrd;
class ProfileStore;
class AlarmJournal;
class AlarmJournalDlg;
class AlarmPanel;
class AutoTuneButtons;
class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class TransientNote;

class MainDlg : public QDialog, public View {
    Q_OBJECT
public:
    // `hrd` is the application's protocol object (not owned; may be null in tests).
    MainDlg(ProfileStore& profile, Kr52hrd* hrd, QWidget* parent = nullptr);
    // Stops timer 101 before anything else goes.
    ~MainDlg() override;

    Controller& Ctl() { return *ctl_; }
    Kr52hrd* Hrd() const { return ctl_->pHrd; }
    ProfileStore& Profile() { return ctl_->profile; }

    // The widget bound to a control id, nullptr for an id the window does not have.
    QWidget* Control(int controlId) const;
    // Period of timer 101 in milliseconds; tests shorten it.
    void SetMonitorPeriod(int ms) { monitorTimer_.setInterval(ms); }
    const QTimer& MonitorTimer() const { return monitorTimer_; }
    // Before closing: with a loop switched on, or a channel a loop drove last sent a value other
    // than 0, asks whether to switch off first; "Выключить и выйти" switches them off and waits a
    // few seconds for the box to confirm, and asks again, naming them, for those it did not.
    // True when the window may close.
    bool MayClose();
    // How long the exit's switch-off waits for the box's confirmation; 0 is one try.
    void SetSwitchOffTimeout(int ms) { iSwitchOffTimeoutMs_ = ms; }
    // The end of the program with nobody to ask (a stop signal, a session that ends without
    // questions): the questions and dialogs standing are closed, a tick in progress finishes,
    // then monitoring stops (its stop line in the data log), the loops are switched off and
    // every channel a loop drove confirmed, as "Выключить и выйти" does, and the window closes.
    // Called again before that is done, it ends the waiting for the box's confirmation.
    void EndUnasked();
    // The same once the window's event loop has ended without the window agreeing to close
    // (the application was told to quit): at once, nothing being in progress any more.
    void EndUnaskedNow();
    // The desktop session ends: with `mayAsk` the exit question, as for the close box (false:
    // "Отмена", the session end is to be cancelled); without, EndUnasked.
    bool SessionEnding(bool mayAsk);
    // EndUnasked has finished; the channels it could not see confirmed at 0.
    bool EndedUnasked() const { return endState_ == EndState::Done; }
    const std::vector<SwitchOffChannel>& UnconfirmedAtEnd() const { return unconfirmedAtEnd_; }
    // The window closed through OK, Cancel, Esc, the close box or a session end, and the exit
    // question (if one was needed) agreed.
    bool CloseAgreed() const { return bCloseAgreed_; }

    // A field the user is typing in while monitoring runs (its text changed by the user since it
    // was last shown): until the edit is finished, with Enter, Tab or a click on another control
    // of this window, every transfer takes the text it showed before, and none rewrites it; Esc
    // puts that text back; the focus going to another window finishes nothing. The finished text
    // then goes through the validated transfer; refused, the field stays in its edit. The Enter
    // that finishes an edit does not press "Запомнить" as well.
    bool Editing(int controlId) const;
    // Finishes every edit in progress as leaving its field would; false when one was refused.
    bool FinishEdits();

    // Below each loop's parameter: while the field's setpoint differs from the one its running
    // regulator works to, "в работе: 78.40 — применить"; the link hands the new one over without a
    // bump. Hidden otherwise.
    QLabel* InForceNote(TuneLoop loop) const { return inForce_[static_cast<int>(loop)]; }
    // The link's action: finishes an edit in progress, then the validated transfer, then the
    // regulator takes the setpoint. False when any of them refused.
    bool ApplySetpoint(TuneLoop loop);

    // The note below "Запомнить" that confirms the store or says it failed.
    TransientNote* SaveNote() const { return saveNote_; }
    // The note above "Мониторинг" that says why the window does not close while monitoring runs.
    TransientNote* CloseNote() const { return closeNote_; }
    // The live-values window (hidden until monitoring starts).
    QWidget* PidShowWindow() const { return pidShowWnd_.get(); }
    // The alarm lifecycle, its line above "Мониторинг" and the "Журнал аварий" window (null
    // until first opened).
    AlarmLifecycle& Alarms() { return alarms_; }
    AlarmPanel* AlarmLine() const { return alarmPanel_; }
    AlarmJournalDlg* AlarmJournalWindow() const { return journalDlg_.get(); }
    // The run's history since the window opened, and the chart window once it was opened.
    const History& Trend() const { return *history_; }
    History& Trend() { return *history_; }
    ChartWindow* Charts() const { return chartWnd_; }
    // The "Автонастройка..." buttons and the window of a running experiment.
    AutoTuneButtons& AutoTuning() { return *autoTune_; }

    // The run program this window runs, and its window "Программа" (null until first opened).
    // StartProgram reads the profile's program `name` and starts it; refused, with the reason
    // in `error`, unless monitoring runs with both loops' channels set. It steps after each tick,
    // between ticks; each stage change marks the chart; its end switches heater and valve off
    // and confirms them. It never starts by itself.
    bool StartProgram(const std::string& name, QString& error);
    void SkipProgramStage();
    void EndProgram();
    ProgramRunner* Program() const { return program_.get(); }
    ProgramDlg* ProgramWindow() const { return programWnd_; }
    // The program's switch-off is waiting for the box's confirmation.
    bool ProgramSwitchingOff() const { return bProgramOff_; }

    // The title says what the window runs on: "KR52", or "KR52 — имитация" on the simulated
    // column; the port line of the status tooltip follows.
    void SetSimulated(bool simulated);
    // The status field's tooltip holds one line per subject ("Порт", "Ошибка", ...), in the order
    // the subjects first came; an empty line removes the subject's line.
    void SetStatusLine(const QString& subject, const QString& line);
    QString StatusLine(const QString& subject) const;

    // Remote monitoring over MQTT with these settings (the profile's section "MQTT", or the
    // command line's for this run); an empty URL ends it.
    void StartMqtt(const MqttSettings& settings);
    MqttLink* Mqtt() const { return mqtt_.get(); }

    // View.
    void FormFromControls(MainForm& form) override;
    void ControlsFromForm(const MainForm& form) override;
    void ControlChanged(const MainForm& form, int controlId) override;
    void MessageBox(const std::string& text) override;
    void ValidationPrompt(const std::string& text, int controlId) override;
    void ShowPidWindow(bool show) override;
    bool AskSaveFile(const SaveFileRequest& request, std::string& path) override;
    void DataLogWriteFailed(const std::string& path) override;

    // "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*||" -> one name filter per pair.
    static QStringList NameFiltersFromMfc(const std::string& filter);

public slots:
    // OK: the validated transfer; the window closes only when it succeeds and MayClose agrees.
    void accept() override;
    // Cancel, Esc and the close box: while Cancel is disabled (monitoring runs) only the note
    // "Сначала выключите мониторинг (Вкл)"; otherwise the window closes when MayClose agrees.
    void reject() override;
    // Command 16 of the window's menu.
    void OnAbout();
    // "MQTT...": the profile section "MQTT"; OK stores it and restarts the link.
    virtual void OnMqttSettings();
    // "Графики" and the menu's "Графики...": shows the chart window (one, kept while open).
    void OnCharts();
    // "Программа" and the menu's "Программа...": shows the program's window.
    void OnProgram();
    void ShowUnits();
    // "Журнал аварий...": shows the journal window.
    void OnAlarmJournal();
    // "Язык": the language of the next start, stored in the profile.
    void OnLanguageChosen(UiLanguage language);

    // The buttons of the small dialogs and the live-values window.
    virtual void OnSetCom();         // 1000 "SetCom"
    virtual void OnTestShortCut();   // 1001 "TestShortCut"
    virtual void OnModesMan();       // 1050 "Упр. режимами"
    virtual void OnPidClapParams();  // 1055 "ПИД параметры" of the draw-off
    virtual void OnPidBakParams();   // 1056 "ПИД параметры" of the heater
    // 1051 "Запомнить", with a short note of what was stored.
    void OnSaveSens();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The non-modal notice of a data-log failure; tests replace it.
    virtual void ShowNotice(const QString& text);

private:
    // Creates the hidden live-values window and hands it to the controller as observer.
    void CreatePidShowDlg();
    void BindControls();
    void ConnectHandlers();
    void SizeFields();
    void ShowControl(const MainForm& form, int controlId, QWidget* widget);
    void OnMonitorTimer();
    // "Порт: " with the device path, COM n, or the simulated column.
    void ShowPortLine();
    // Every record of the controller: the "Ошибка: " line after a failed tick.
    void OnTickRecordShown(const TickRecord& record);
    // The alarm line and the lamps' captions from the lifecycle; `onset`: the task bar flashes.
    void ShowAlarms(bool onset);
    void CreateAlarmLine();
    // "Вид" (Графики..., Журнал аварий...), "Настройки" (MQTT...), "Справка" (About).
    void CreateMenuBar();

    struct FieldEdit {
        int id = 0;
        QLineEdit* edit = nullptr;
        QString shown;  // the text the last transfer to the window showed
        bool editing = false;
    };
    FieldEdit* EditOf(const QObject* widget);
    const FieldEdit* EditOf(int controlId) const;
    // The edit's text through the validated transfer. Refused: the field stays in its edit and
    // the prompt is said now, or (`promptLater`, from inside a focus change) once it is over.
    bool FinishEdit(FieldEdit& f, bool promptLater);

    std::unique_ptr<Ui::MainDlg> ui_;
    QLabel* inForce_[2] = {nullptr, nullptr};
    void CreateInForceNotes();
    void ShowInForce();
    std::vector<FieldEdit> fieldEdits_;
    bool bPromptLater_ = false;
    std::vector<std::pair<std::string, int>> laterPrompts_;
    std::unique_ptr<Controller> ctl_;
    std::vector<std::pair<int, QWidget*>> controls_;
    QTimer monitorTimer_;
    std::unique_ptr<QWidget> pidShowWnd_;
    std::unique_ptr<History> history_;
    ChartWindow* chartWnd_ = nullptr;  // a child window: not blocked by the modal main window
    QPushButton* btnCharts_ = nullptr;
    std::vector<std::pair<QString, QString>> statusLines_;
    std::unique_ptr<MqttLink> mqtt_;
    bool bSimulated_ = false;
    TransientNote* saveNote_ = nullptr;
    TransientNote* closeNote_ = nullptr;
    int iSwitchOffTimeoutMs_ = 4000;
    // The end with nobody to ask: requested, waiting for the box, done.
    enum class EndState { None, Pending, Waiting, Done };
    void FinishEndUnasked();
    void SwitchOffUnasked();
    EndState endState_ = EndState::None;
    bool bEndWaitEnded_ = false;
    QEventLoop* endWait_ = nullptr;
    std::vector<SwitchOffChannel> unconfirmedAtEnd_;
    bool bInMayClose_ = false;
    bool bCloseAgreed_ = false;
    bool bPidShowPlaced_ = false;
    struct RecordListener : TickListener {
        MainDlg* dlg = nullptr;
        void OnTickRecord(const TickRecord& record) override { dlg->OnTickRecordShown(record); }
    } recordListener_;
    // The alarms: the lifecycle listens to the controller; the window listens to both, after it.
    AlarmLifecycle alarms_;
    std::unique_ptr<AlarmJournal> journal_;
    AlarmPanel* alarmPanel_ = nullptr;
    std::unique_ptr<AlarmJournalDlg> journalDlg_;
    struct AlarmWatch : TickListener, AlarmListener {
        MainDlg* dlg = nullptr;
        void OnTickRecord(const TickRecord&) override { dlg->ShowAlarms(false); }
        void OnAlarmEvent(const AlarmEvent& e) override {
            dlg->ShowAlarms(e.Event == AlarmEvent::Type::Alarm);
        }
        void OnAlarmAcknowledged(const AlarmEvent&) override { dlg->ShowAlarms(false); }
    } alarmWatch_;
    // The run program (see StartProgram): the runner listens to the ticks once created; the
    // step listener queues its step for after the tick.
    void CreateProgramButton();
    void ScheduleProgramStep();
    void StepProgram();
    void OnProgramEvent(const ProgramEvent& e);
    SwitchOffResult SwitchOffForProgram();
    std::unique_ptr<ProgramRunner> program_;
    ProgramDlg* programWnd_ = nullptr;  // a child window, as the chart's
    QPushButton* btnProgram_ = nullptr;
    bool bProgramStepQueued_ = false;
    bool bProgramOff_ = false;
    struct ProgramTick : TickListener {
        MainDlg* dlg = nullptr;
        void OnTickRecord(const TickRecord&) override { dlg->ScheduleProgramStep(); }
    } programTick_;
    // Last: it goes first, while the controller and the alarms it listens to still exist.
    std::unique_ptr<AutoTuneButtons> autoTune_;
};
