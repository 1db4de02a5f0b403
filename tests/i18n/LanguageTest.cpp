// The window's two languages: which one a run gets, that English leaves no Russian on screen,
// that Russian stays exactly as it was, and that the files are the same in both.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "alarms/AlarmLifecycle.h"
#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "remote/MqttMessages.h"
#include "remote/MqttSettings.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"
#include "tests/support/FakeKr7052.h"
#include "tests/support/FakeSerialDriver.h"
#include "trend/History.h"
#include "ui/AboutBox.h"
#include "ui/AlarmJournalDlg.h"
#include "ui/AutoTuneDlg.h"
#include "ui/ChartWindow.h"
#include "ui/CoreTexts.h"
#include "ui/DialComPortSet.h"
#include "ui/Dial_PidCoeff.h"
#include "ui/Language.h"
#include "ui/MainDlg.h"
#include "ui/MessageHook.h"
#include "ui/ModesMan.h"
#include "ui/MqttDialog.h"
#include "ui/MqttLink.h"
#include "ui/ProgramDlg.h"
#include "ui/TransientNote.h"

namespace {

// The window whose save-file dialog is answered at once with `path`.
class LogDlg : public MainDlg {
public:
    using MainDlg::MainDlg;
    // Returning true stands for a user who confirmed the dialog, so path has to be set before
    // anything that asks for a file.
    bool AskSaveFile(const SaveFileRequest&, std::string& chosen) override {
        chosen = path.toStdString();
        return true;
    }
    QString path;
};

// A complete main window on a fake serial line. Each member uses those declared before it: the
// window needs the device, the device the port, the port the profile. Destruction runs the other
// way round, so keep this order.
struct Rig {
    Rig() {
        auto fake = std::make_unique<FakeSerialDriver>();
        line = fake.get();
        port = std::make_unique<RS232>(profile, std::move(fake));
        // Keeps the port from writing its settings into the profile when it is destroyed.
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
        dlg = std::make_unique<LogDlg>(profile, hrd.get());
        // The hook captures this object and collects message texts in messages, so a Rig must stay
        // where it was built while the hook is set.
        previousHook = SetMessageBoxHook([this](QWidget*, const QString& t) { messages << t; });
    }
    // The window goes first, while the hook still collects what it may say on closing. The old
    // hook returns before messages and this object disappear.
    ~Rig() {
        dlg.reset();
        SetMessageBoxHook(previousHook);
    }
    // Finds a control by its id and casts it to the expected class. An unknown id or another class
    // ends the whole program through qFatal, because QVERIFY returns without a value and cannot be
    // used in a function that has a result.
    template <class W = QWidget>
    W* Ctl(int id) const {
        W* w = qobject_cast<W*>(dlg->Control(id));
        if (!w) qFatal("control %d is not bound as expected", id);
        return w;
    }
    MemoryProfileStore profile;
    // Not owned; the driver belongs to port, and tests use this pointer to script answers or
    // failures.
    FakeSerialDriver* line = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    std::unique_ptr<LogDlg> dlg;
    QStringList messages;
    MessageBoxHook previousHook;
};

// One letter from U+0400 to U+04FF is enough. Digits, Latin letters and signs such as the degree
// sign do not count.
bool HasCyrillic(const QString& s) {
    static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    return s.contains(cyrillic);
}

// Every text of `root` and its children that a person reads or a screen reader speaks and that
// holds a Cyrillic letter, each as "class name what: text".
QStringList RussianLeftIn(QWidget* root) {
    QStringList found;
    // Notes a hit and goes on, so one failure lists every leftover text. The class and object name
    // tell which widget holds it.
    auto check = [&](const QObject* o, const char* what, const QString& text) {
        if (HasCyrillic(text))
            found << QStringLiteral("%1 %2 %3: %4")
                         .arg(QString::fromLatin1(o->metaObject()->className()), o->objectName(),
                              QString::fromLatin1(what), text);
    };
    // Reads the column headers and the top-level rows; children of an item are not visited, as
    // index() is called without a parent.
    auto model = [&](const QObject* o, const QAbstractItemModel* m) {
        if (!m) return;
        for (int c = 0; c < m->columnCount(); ++c) {
            check(o, "header", m->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < m->rowCount(); ++r)
                for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
                    check(o, "item", m->index(r, c).data(role).toString());
        }
    };
    auto actions = [&](const QWidget* w) {
        for (const QAction* a : w->actions()) {
            // The language menu names each language in itself, so that a user finds his own.
            if (a->objectName().startsWith(QLatin1String("actLanguage_"))) continue;
            check(a, "action", a->text());
            // Qt gives the action's text as its tooltip when none is set, so one leftover can be
            // listed twice.
            check(a, "action tooltip", a->toolTip());
        }
    };
    // The search goes through all levels and includes hidden widgets, but not root itself, which
    // is therefore added in front.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        check(w, "title", w->windowTitle());
        check(w, "tooltip", w->toolTip());
        check(w, "accessible name", w->accessibleName());
        check(w, "accessible description", w->accessibleDescription());
        check(w, "status tip", w->statusTip());
        check(w, "what's this", w->whatsThis());
        actions(w);
        // The casts are separate tests and not a chain, so a widget is checked under every class
        // that applies to it.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) check(w, "text", b->text());
        if (auto* l = qobject_cast<QLabel*>(w)) check(w, "text", l->text());
        if (auto* g = qobject_cast<QGroupBox*>(w)) check(w, "title", g->title());
        if (auto* m = qobject_cast<QMenu*>(w)) check(w, "menu", m->title());
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            check(w, "text", e->text());
            check(w, "placeholder", e->placeholderText());
        }
        // Items of a closed list count too, since the user can open it.
        if (auto* cb = qobject_cast<QComboBox*>(w)) model(w, cb->model());
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) model(w, v->model());
        if (auto* mb = qobject_cast<QMessageBox*>(w)) check(w, "text", mb->text());
    }
    return found;
}

// A failing QVERIFY2 returns only from this helper. The test is marked as failed but runs on, so
// later windows are still scanned and reported.
void ExpectNoRussian(QWidget* root) {
    const QStringList left = RussianLeftIn(root);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
}

// Sets (or, for nullptr, clears) the language variables, restoring them when it goes.
class LanguageEnv {
public:
    // The same order as the constructor's parameters, and also the order of precedence that the
    // cases below expect: LANGUAGE first, LANG last.
    static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // nullptr removes a variable while "" sets it to empty text. The two are different states, and
    // the cases use both.
    LanguageEnv(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
        const char* values[4] = {language, lcAll, lcMessages, lang};
        for (int i = 0; i < 4; ++i) {
            // qgetenv gives an empty array for an unset variable and for an empty one alike, so
            // whether it was set is kept separately.
            saved_[i] = qgetenv(kNames[i]);
            had_[i] = qEnvironmentVariableIsSet(kNames[i]);
            if (values[i])
                qputenv(kNames[i], values[i]);
            else
                qunsetenv(kNames[i]);
        }
    }
    // A variable that was not set before is removed again and not left behind as empty.
    ~LanguageEnv() {
        for (int i = 0; i < 4; ++i) {
            if (had_[i])
                qputenv(kNames[i], saved_[i]);
            else
                qunsetenv(kNames[i]);
        }
    }

private:
    QByteArray saved_[4];
    bool had_[4] = {};
};

// One run with the data log on against the scripted box, on a fixed clock: the log's bytes.
QByteArray LogOfARun(const QString& path) {
    // A fresh window and a fresh box for each call, so that no state from one run reaches the log
    // of the next.
    Rig rig;
    FakeKr7052 box;
    rig.line->SetResponder(box.AsResponder());
    rig.dlg->path = path;
    Controller& ctl = rig.dlg->Ctl();
    const auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(1767614595));
    // Both clocks are pinned to the same second; with real time, two runs would differ in their
    // time stamps whatever the language.
    ctl.ClockNow = [fixed] { return fixed; };
    ctl.Now = [] { return std::time_t(1767614595); };
    // With a period of an hour the timer stays out of the way, and the ticks made by hand below
    // are the only ones.
    rig.dlg->SetMonitorPeriod(3600 * 1000);
    rig.dlg->SetSwitchOffTimeout(0);
    rig.Ctl<QComboBox>(IDC_BAK_MODE)->setCurrentIndex(1);
    rig.Ctl<QComboBox>(IDC_SLIV_MODE)->setCurrentIndex(2);
    // Asks for the file name, which LogDlg answers with path. The log is switched on before
    // monitoring, so it is already running at the first tick.
    rig.Ctl<QAbstractButton>(IDC_FILE_WRITE)->click();
    rig.Ctl<QAbstractButton>(IDC_MONITOR)->click();
    for (int i = 0; i < 3; ++i) ctl.MonitorTick(kMonitorTimerId);
    // A second click on each box switches it off again, monitoring first and the log after it, so
    // that the end of monitoring can still reach the file.
    rig.Ctl<QAbstractButton>(IDC_MONITOR)->click();
    rig.Ctl<QAbstractButton>(IDC_FILE_WRITE)->click();
    // The window is destroyed before the file is read, so nothing of the log can still be waiting
    // in it.
    rig.dlg.reset();
    QFile f(path);
    // An unreadable file gives empty bytes, which the caller's search for "Start:" turns into a
    // failure.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

// The language belongs to the whole application and not to one window, so the tests share it. Each
// begins in Russian and installs English itself where it needs it.
class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, after failed ones too, so an
    // English test cannot leak into the next.
    void cleanup() { InstallLanguage(*qApp, UiLanguage::Russian); }
    void LanguageOfTheSystem();
    void OverrideThenStoredThenSystem();
    // Qt Test finds this slot by its name and runs the test of the same name once for each row.
    void CoreTextsInEnglish_data();
    void CoreTextsInEnglish();
    void NoRussianLeftInEnglish();
    void ExitQuestionInEnglish();
    void RussianCaptionsUnderTheLocale();
    void DataLogTheSameInBothLanguages();
    void HomeAssistantNamesFollowTheLanguage();
};

void LanguageTest::LanguageOfTheSystem() {
    const struct {
        const char* language;  // nullptr: not set
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        // False means Russian, which is the answer for everything that is not English: de_DE gives
        // Russian just as no setting at all does.
        bool english;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, false},
        {nullptr, "C", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, "C.UTF-8", false},
        {nullptr, nullptr, nullptr, "POSIX", false},
        {nullptr, nullptr, nullptr, "ru_RU.UTF-8", false},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", false},
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", true},
        {nullptr, nullptr, nullptr, "en", true},
        {nullptr, nullptr, "en_US.UTF-8", "ru_RU.UTF-8", true},  // LC_MESSAGES over LANG
        {nullptr, "C.UTF-8", "en_US.UTF-8", nullptr, false},     // LC_ALL over LC_MESSAGES
        {"en_US:ru", "ru_RU.UTF-8", nullptr, nullptr, true},     // LANGUAGE over LC_ALL
        {"ru:en", nullptr, nullptr, "en_US.UTF-8", false},       // LANGUAGE's first entry
        {"", "", "", "en_US.UTF-8", true},                       // empty is not set
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each case starts from the variables the test was run
        // with.
        const LanguageEnv env(c.language, c.lcAll, c.lcMessages, c.lang);
        // An unset variable and an empty one look the same in this message.
        QVERIFY2((LanguageFromEnvironment() == UiLanguage::English) == c.english,
                 qPrintable(
                     QStringLiteral("%1 %2 %3 %4").arg(c.language, c.lcAll, c.lcMessages, c.lang)));
    }
}

void LanguageTest::OverrideThenStoredThenSystem() {
    // The system says English here, which differs from the fallback, so a Russian answer below can
    // only come from the stored choice.
    const LanguageEnv env(nullptr, nullptr, nullptr, "en_US.UTF-8");
    MemoryProfileStore profile;
    QCOMPARE(StartLanguage(&profile, std::nullopt), UiLanguage::English);
    QCOMPARE(StartLanguage(nullptr, std::nullopt), UiLanguage::English);
    // A value that is no language is no choice.
    profile.WriteProfileString("Interface", "sLanguage", "fr");
    QCOMPARE(StartLanguage(&profile, std::nullopt), UiLanguage::English);
    QVERIFY(StoreLanguage(profile, UiLanguage::Russian));
    QCOMPARE(profile.GetProfileString("Interface", "sLanguage", ""), std::string("ru"));
    // The stored "ru" wins over the English system, and in the next check the override wins over
    // the stored "ru".
    QCOMPARE(StartLanguage(&profile, std::nullopt), UiLanguage::Russian);
    QCOMPARE(StartLanguage(&profile, UiLanguage::English), UiLanguage::English);
    QCOMPARE(ParseLanguage("en"), std::optional<UiLanguage>(UiLanguage::English));
    QCOMPARE(ParseLanguage("ru"), std::optional<UiLanguage>(UiLanguage::Russian));
    // The match is exact: other letter case, empty text and full language names are all refused.
    QVERIFY(!ParseLanguage("EN") && !ParseLanguage("") && !ParseLanguage("english"));

    // The window's menu stores the choice for the next start and changes nothing now.
    Rig rig;
    QAction* english = rig.dlg->findChild<QAction*>("actLanguage_en");
    QAction* russian = rig.dlg->findChild<QAction*>("actLanguage_ru");
    QVERIFY(english && russian);
    // The check mark shows the language in use: the environment says English and this profile
    // holds no choice, yet the Russian entry is checked.
    QVERIFY(russian->isChecked());
    english->trigger();
    QCOMPARE(rig.profile.GetProfileString("Interface", "sLanguage", ""), std::string("en"));
    QCOMPARE(StoredLanguage(rig.profile), std::optional<UiLanguage>(UiLanguage::English));
    // The caption is still Russian after English was chosen, so the open window has not been
    // switched.
    QCOMPARE(rig.Ctl<QAbstractButton>(IDC_MONITOR)->text(), QString("Вкл"));
    rig.profile.bFailWrites = true;
    russian->trigger();
    // A choice that could not be stored is reported in the window's save note, in the language
    // still in use.
    QCOMPARE(rig.dlg->SaveNote()->text(), QString("Ошибка записи настроек"));
}

void LanguageTest::CoreTextsInEnglish_data() {
    // The text as the core makes it, which is Russian; the second column is what the window should
    // show in its place.
    QTest::addColumn<QString>("core");
    QTest::addColumn<QString>("english");
    QTest::newRow("status") << "Ошибка связи"
                            << "Link error";
    QTest::newRow("cycles") << "NumCycles=12"
                            << "NumCycles=12";
    QTest::newRow("mode caption") << "Тдефлегм"
                                  << "T dephl.";
    // Only the words change; the numbers and the comparison sign pass through as they are.
    QTest::newRow("reading over its limit") << "Тбака 98.51 >= 98.00"
                                            << "T tank 98.51 >= 98.00";
    // The device name inside the message is translated as well, not just the sentence around it.
    QTest::newRow("switch-off unconfirmed")
        << "Отключение не подтверждено: нагреватель, канал 0, 60 %"
        << "Switch-off not confirmed: heater, channel 0, 60 %";
    QTest::newRow("implausible sensor") << "Датчик Ткол: недостоверное значение 127.94"
                                        << "Sensor T column: implausible value 127.94";
    // The file path and the system's own error text are carried over unchanged.
    QTest::newRow("journal failure")
        << "Ошибка записи журнала аварий /tmp/j.txt: No space left on device"
        << "Could not write the alarm journal /tmp/j.txt: No space left on device";
    QTest::newRow("data log alarm") << "Ошибка записи файла данных: disk full"
                                    << "Data log write error: disk full";
    QTest::newRow("crossed output limits")
        << "ПИД давления бака: нижний предел выхода 80 выше верхнего 20; регулирование не включено"
        << "Tank pressure PID: the lower output limit 80 is above the upper 20; regulation not "
           "switched on";
    // A text without a translation comes back as it is, so a new core message still reaches the
    // user.
    QTest::newRow("unknown text as it is") << "something else"
                                           << "something else";
}

void LanguageTest::CoreTextsInEnglish() {
    QFETCH(QString, core);
    QFETCH(QString, english);
    QCOMPARE(CoreText(core), core);  // Russian: the core's own text
    // Installed only after the Russian check above; cleanup puts Russian back before the next row.
    QVERIFY(InstallLanguage(*qApp, UiLanguage::English));
    QCOMPARE(CoreText(core), english);
}

void LanguageTest::NoRussianLeftInEnglish() {
    // Comes before any window is built, so captions set in constructors are already English.
    QVERIFY(InstallLanguage(*qApp, UiLanguage::English));
    Rig rig;
    MainDlg& dlg = *rig.dlg;
    dlg.SetSimulated(true);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Numbers keep their point: a "78,60" would read back as 78.
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_SLIV_TDEFMAX)->text().trimmed(), QString("78.60"));
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_BAK_TMAX)->text().trimmed(), QString("98.00"));
    // Every mode of both lists, with the captions and notes they bring.
    for (int bak = 0; bak < 4; ++bak) {
        rig.Ctl<QComboBox>(IDC_BAK_MODE)->setCurrentIndex(bak);
        // Four heater modes by five draw-off modes give 20 combinations. Each is scanned, because
        // a caption may depend on either list.
        for (int sliv = 0; sliv < 5; ++sliv) {
            rig.Ctl<QComboBox>(IDC_SLIV_MODE)->setCurrentIndex(sliv);
            ExpectNoRussian(&dlg);
        }
    }
    // A failing link, alarms shown and in the journal, the save note.
    rig.line->bFailOpen = true;
    dlg.SetMonitorPeriod(3600 * 1000);
    rig.Ctl<QAbstractButton>(IDC_MONITOR)->click();
    // The line cannot be opened, so these ticks bring up the texts of a failing link.
    for (int i = 0; i < 4; ++i) dlg.Ctl().MonitorTick(kMonitorTimerId);
    // The channel name goes in as Russian text, as the core would pass it, so the display has to
    // translate it.
    dlg.Alarms().RaiseOff(0, 60, "нагреватель");
    dlg.Alarms().RaiseLog("disk full");
    ExpectNoRussian(&dlg);
    rig.Ctl<QAbstractButton>(IDC_MONITOR)->click();
    rig.Ctl<QAbstractButton>(IDC_SAVE_SENS)->click();
    ExpectNoRussian(&dlg);
    // Message texts do not stay in any widget, so those the hook collected are checked separately.
    for (const QString& m : rig.messages) QVERIFY2(!HasCyrillic(m), qPrintable(m));
    ExpectNoRussian(dlg.PidShowWindow());
    dlg.OnAlarmJournal();
    // Makes sure that the window exists before it is scanned, as the scan would use a null pointer
    // otherwise.
    QVERIFY(dlg.AlarmJournalWindow());
    ExpectNoRussian(dlg.AlarmJournalWindow());
    dlg.OnCharts();
    QVERIFY(dlg.Charts());
    ExpectNoRussian(dlg.Charts());

    // Each dialog.
    {
        // The dialogs from here on are built but never run: their texts exist after construction,
        // while exec() would wait for a user.
        AboutBox about(&dlg);
        ExpectNoRussian(&about);
    }
    {
        // The units that came as defaults read in English and are stored as they were.
        SensUnits units;
        DialComPortSet port(*rig.port, &dlg, &units);
        ExpectNoRussian(&port);
        // Does what the OK button would. If the English unit on screen were taken back as typed,
        // the stored unit would depend on the language.
        port.accept();
        QCOMPARE(units.PBakUnit, SensUnits().PBakUnit);
        QCOMPARE(units.PBakDispUnit, SensUnits().PBakDispUnit);
    }
    // The titles arrive in Russian and the dialog has to translate them. One regulator serves for
    // all three, as only the title differs.
    for (const char* title :
         {"ПИД стабилизации отбора", "ПИД давления бака", "ПИД температуры бака"}) {
        Dial_PidCoeff pid(dlg.Ctl().TBak_Pid, title, &dlg);
        ExpectNoRussian(&pid);
    }
    {
        ModeParams params;
        ModesMan modes(params, rig.profile, &dlg);
        ExpectNoRussian(&modes);
    }
    {
        MqttDialog mqtt(MqttSettings{}, &dlg);
        ExpectNoRussian(&mqtt);
    }
    for (TuneLoop loop : {TuneLoop::Heater, TuneLoop::DrawOff}) {
        AutoTuneDlg tune(dlg.Ctl(), dlg.Alarms(), loop, &dlg);
        ExpectNoRussian(&tune);
    }
    {
        ChartWindow viewer(&rig.profile);
        QTemporaryDir dir;
        const QString path = dir.filePath("empty.txt");
        // Creates an empty file; the temporary QFile closes it at the end of the statement.
        QFile(path).open(QIODevice::WriteOnly);
        QString error;
        // A log with nothing in it must fail to open, which yields the error text to check.
        QVERIFY(!viewer.OpenLog(path, 0, &error));
        QVERIFY2(!HasCyrillic(error), qPrintable(error));
        ExpectNoRussian(&viewer);
    }
    dlg.OnProgram();
    QVERIFY(dlg.ProgramWindow());
    ExpectNoRussian(dlg.ProgramWindow());
    {
        // What the chart paints itself: the limits beyond the range, a run program's stages.
        History h;
        // One hundred ticks a second apart with steady readings well under their limits, for
        // example 60 against 98 for the tank, so the limits lie outside the range of the curves.
        for (int i = 0; i < 100; ++i) {
            TickRecord r;
            r.kind = TickRecord::Kind::Tick;
            r.Time = std::chrono::system_clock::time_point(std::chrono::seconds(1798000000 + i));
            r.bMonitoring = true;
            r.TBak = 60;
            r.TDef = 70;
            r.TCol = 72;
            r.dBakTMax = 98;
            r.dSlivTDefMax = 80;
            r.dSlivTColMax = 95;
            h.OnTickRecord(r);
        }
        // Second 50 of 100 puts the mark inside the history. The stage name is made after English
        // was installed, so it is English in the mark.
        h.AddMark(1798000050, ProgramDlg::StageName(StageKind::Heads).toStdString());
        ChartWindow chart(nullptr);
        // The chart gets a pointer to h. The history is declared first and so outlives the chart.
        chart.ShowLive(&h);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.SetSpan(0);
        QStringList painted;
        for (int pane = 0; pane < 4; ++pane) painted << chart.EdgeMarks(pane);
        for (const ChartWindow::StageLine& l : chart.StageLines()) painted << l.text;
        // A chart that painted nothing would pass the loop below, so at least three texts are
        // required.
        QVERIFY(painted.size() >= 3);
        for (const QString& s : painted) QVERIFY2(!HasCyrillic(s), qPrintable(s));
    }
}

// The question on closing with a loop on, and its buttons.
void LanguageTest::ExitQuestionInEnglish() {
    QVERIFY(InstallLanguage(*qApp, UiLanguage::English));
    Rig rig;
    FakeKr7052 box;
    rig.line->SetResponder(box.AsResponder());
    MainDlg& dlg = *rig.dlg;
    dlg.SetMonitorPeriod(3600 * 1000);
    dlg.SetSwitchOffTimeout(0);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // A heater mode is chosen and its loop enabled, then one tick runs against the scripted box.
    // Monitoring is switched off before the window closes.
    rig.Ctl<QComboBox>(IDC_BAK_MODE)->setCurrentIndex(1);
    rig.Ctl<QAbstractButton>(IDC_BAK_ENABLE)->click();
    rig.Ctl<QAbstractButton>(IDC_MONITOR)->click();
    dlg.Ctl().MonitorTick(kMonitorTimerId);
    rig.Ctl<QAbstractButton>(IDC_MONITOR)->click();
    bool asked = false;
    // Queued before close(), because close() does not return while the question is open. The timer
    // fires inside the question's own event loop.
    QTimer::singleShot(0, [&] {
        auto* q = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // This returns from the lambda only. Without a question, asked stays false and the check
        // after close() fails.
        QVERIFY(q);
        asked = true;
        ExpectNoRussian(q);
        // Pressing the button with the reject role answers the question, which lets close()
        // return.
        for (QAbstractButton* b : q->buttons())
            if (q->buttonRole(b) == QMessageBox::RejectRole) b->click();
    });
    dlg.close();
    QVERIFY(asked);
    // A refused question must leave the window open.
    QVERIFY(dlg.isVisible());
}

// Run under ru_RU.UTF-8 and under C.UTF-8: the language of the system is Russian, and the
// captions are the program's own, exactly.
void LanguageTest::RussianCaptionsUnderTheLocale() {
    // An unset variable adds nothing, so LC_ALL alone is enough: with LANG unset and
    // LC_ALL=ru_RU.UTF-8 the joined text still starts with "ru".
    const QByteArray lang = qgetenv("LANG") + qgetenv("LC_ALL");
    // Other locales skip the test, as Russian is not the expected answer there; so does an
    // environment with neither variable set.
    if (!lang.startsWith("ru") && !lang.startsWith("C")) QSKIP("run under ru_RU.UTF-8 or C.UTF-8");
    QCOMPARE(LanguageFromEnvironment(), UiLanguage::Russian);
    QVERIFY(InstallLanguage(*qApp, LanguageFromEnvironment()));
    Rig rig;
    // Widgets are looked up by object name, which stays the same whatever the caption says.
    // Several captions are Latin in the Russian window too and must stay so.
    const struct {
        const char* name;
        const char* text;
    } captions[] = {
        {"btnPowerRead", "Прочитать"},
        {"btnPowerWrite", "Записать"},
        {"btnEepromWrite", "Зап.epЯК"},
        {"btnSaveSens", "Запомнить"},
        {"btnSetCom", "SetCom"},
        {"btnTestShortCut", "TestShortCut"},
        {"chkMonitor", "Вкл"},
        {"btnRestart", "Рестарт"},
        {"chkSlivEnable", "Включить систему отбора"},
        {"chkBakEnable", "Включить нагреватель"},
        {"btnModesMan", "Упр. режимами"},
        {"chkFileWrite", "Запись файла"},
        {"btnOK", "OK"},
        {"btnCancel", "Cancel"},
        {"btnCharts", "Графики"},
        {"btnWriteBlock", "Запись в блок"},
        {"btnReadBlock", "Чтение из блока"},
    };
    for (const auto& c : captions) {
        auto* b = rig.dlg->findChild<QAbstractButton*>(QString::fromLatin1(c.name));
        QVERIFY2(b, c.name);
        // The comparison is exact, so even an added "&" shortcut mark would fail it.
        QCOMPARE(b->text(), QString::fromUtf8(c.text));
    }
    const struct {
        const char* name;
        const char* title;
    } groups[] = {
        {"grpPower", "Силовые каналы"},
        {"grpAlarm", "Аварийная сигнализация"},
        {"grpSens", "Настройки датчиков и каналов упр."},
        {"grpPBakAdc", "Выбор АЦП ДавленияБака"},
        {"grpAdc", "Аналоговые входы"},
        {"grpTemp", "Температуры"},
        {"grpMonitor", "Мониторинг"},
        {"grpSliv", "Режим работы системы отбора"},
        {"grpBrez", "Брехенхем"},
        {"grpBak", "Режим работы нагревателя бака"},
        {"grpFile", "Файл данных"},
    };
    for (const auto& g : groups) {
        auto* box = rig.dlg->findChild<QGroupBox*>(QString::fromLatin1(g.name));
        QVERIFY2(box, g.name);
        QCOMPARE(box->title(), QString::fromUtf8(g.title));
    }
    QCOMPARE(rig.Ctl<QLabel>(IDC_STATUS)->text(), QString("Отключен"));
    QCOMPARE(rig.Ctl<QLabel>(IDC_SLIV_CAPTION)->text().trimmed(), QString("Не используется"));
    QCOMPARE(rig.Ctl<QComboBox>(IDC_BAK_MODE)->itemText(3), QString("Стабилизация температуры"));
    QStringList menus;
    // The titles are collected with their "&" marks, so the shortcut letters are checked as well.
    for (QMenu* m : rig.dlg->findChildren<QMenu*>()) menus << m->title();
    QVERIFY2(menus.contains("&Вид") && menus.contains("&Настройки") && menus.contains("&Язык") &&
                 menus.contains("&Справка"),
             qPrintable(menus.join(',')));
    // Qt's own buttons are Russian too.
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Cancel);
    // This text comes from Qt's translation and may carry a shortcut mark, which is removed before
    // comparing.
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove('&'), QString("Отмена"));
}

void LanguageTest::DataLogTheSameInBothLanguages() {
    QTemporaryDir dir;
    // Made while the application is still Russian, before English is installed for the second run.
    const QByteArray russian = LogOfARun(dir.filePath("ru.txt"));
    QVERIFY(InstallLanguage(*qApp, UiLanguage::English));
    const QByteArray english = LogOfARun(dir.filePath("en.txt"));
    // Two empty results would compare equal, so the log must first be shown to hold its start and
    // stop lines.
    QVERIFY(russian.contains("Start:"));
    QVERIFY(russian.contains("Stop:"));
    QCOMPARE(english, russian);
}

// The entities are named in the session's language; their topics, keys and ids stay the same.
void LanguageTest::HomeAssistantNamesFollowTheLanguage() {
    const MqttTopics topics("col");
    // In Russian there are no replacement names; an empty map leaves the names built into the
    // messages.
    QVERIFY(MqttLink::EntityNames().empty());
    // The column's sensors and the run program's, as a session announces them.
    const auto discovery = [&topics](const std::map<std::string, std::string>& names) {
        std::vector<MqttMessage> all = DiscoveryMessages(topics, {}, names);
        for (MqttMessage& m : ProgramDiscoveryMessages(topics, names)) all.push_back(m);
        return all;
    };
    const std::vector<MqttMessage> russian = discovery(MqttLink::EntityNames());
    QVERIFY(russian.at(0).Payload.find("\"name\":\"Тбака\"") != std::string::npos);
    QVERIFY(InstallLanguage(*qApp, UiLanguage::English));
    const auto names = MqttLink::EntityNames();
    // One name for each message, so no entity is left without a translation.
    QCOMPARE(names.size(), russian.size());
    const std::vector<MqttMessage> english = discovery(names);
    QCOMPARE(english.size(), russian.size());
    for (std::size_t i = 0; i < english.size(); ++i) {
        QCOMPARE(english[i].Topic, russian[i].Topic);
        const QString payload = QString::fromStdString(english[i].Payload);
        // Only the name differs (the units are the profile's, as stored).
        static const QRegularExpression name(QStringLiteral("\"name\":\"[^\"]*\",\"unique_id\""));
        // If the pattern matched nothing, the captured text would be empty and pass here, but the
        // comparison below would then find the differing names.
        QVERIFY2(!HasCyrillic(name.match(payload).captured()), qPrintable(payload));
        // The pattern covers the name only where unique_id follows it. With "Тбака" cut from one
        // payload and "T tank" from the other, the rest must be identical.
        QCOMPARE(QString(payload).remove(name),
                 QString::fromStdString(russian[i].Payload).remove(name));
    }
    QVERIFY(english.at(0).Payload.find("\"name\":\"T tank\"") != std::string::npos);
}

// Creates the application object that qApp refers to in the tests, then runs the private slots.
QTEST_MAIN(LanguageTest)
#include "LanguageTest.moc"
