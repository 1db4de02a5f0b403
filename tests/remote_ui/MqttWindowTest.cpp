// The window publishing to a broker of the test's own: the status tooltip's "MQTT: " line, a
// heater_off acted on the window's thread as a click on the box would, a password file others
// can read refused with a notice, and the "MQTT..." dialog's checks and profile keys.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "remote/MqttSettings.h"
#include "settings/ProfileStore.h"
#include "tests/remote/BrokerFixture.h"
#include "tests/support/FakeSerialDriver.h"
#include "ui/MainDlg.h"
#include "ui/MessageHook.h"
#include "ui/MqttDialog.h"
#include "ui/MqttLink.h"

using namespace broker_test;

namespace {

// Keeps each notice text in a list instead of passing it to the base class, so a test can count
// the notices and read them.
class NoticeDlg : public MainDlg {
public:
    using MainDlg::MainDlg;
    QStringList notices;

protected:
    void ShowNotice(const QString& text) override { notices << text; }
};

// Builds the window from the bottom up: the fake driver goes into the port, the port into the
// device object, and that into the dialog. The raw pointers passed along stay valid because the
// members are destroyed in reverse order of declaration.
struct Rig {
    Rig() {
        auto fake = std::make_unique<FakeSerialDriver>();
        port = std::make_unique<RS232>(profile, std::move(fake));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
        dlg = std::make_unique<NoticeDlg>(profile, hrd.get());
        // The hook captures this and writes to messages, so it must not outlive the rig; the
        // destructor puts the previous one back.
        previousHook = SetMessageBoxHook([this](QWidget*, const QString& t) { messages << t; });
    }
    ~Rig() {
        // The window goes first, while the device, port and profile it was given still exist and
        // the hook still catches any message box raised on closing.
        dlg.reset();
        SetMessageBoxHook(previousHook);
    }
    template <class W = QWidget>
    W* Ctl(int id) const {
        // Gives null when the control is not a W, so the class named by the caller must match the
        // id.
        return qobject_cast<W*>(dlg->Control(id));
    }
    MemoryProfileStore profile;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    std::unique_ptr<NoticeDlg> dlg;
    QStringList messages;
    MessageBoxHook previousHook;
};

}  // namespace

class MqttWindowTest : public QObject {
    Q_OBJECT
private slots:
    void HeaterOffActsOnTheWindowsThreadAsAClick();
    void PasswordFileOthersCanReadIsRefusedWithANotice();
    void DialogChecksAndStoresTheSettings();
};

void MqttWindowTest::HeaterOffActsOnTheWindowsThreadAsAClick() {
    QTemporaryDir dir;
    TestBroker broker(dir.path().toStdString());
    QVERIFY(broker.Running());
    Rig rig;
    // The mode is chosen before the click, and the check of bBakEnable below proves that the loop
    // really went on; without it the later switch-off would prove nothing.
    rig.Ctl<QComboBox>(IDC_BAK_MODE)->setCurrentIndex(1);
    auto* box = rig.Ctl<QCheckBox>(IDC_BAK_ENABLE);
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(rig.dlg->Ctl().bBakEnable);

    MqttSettings s;
    s.Url = broker.Url();
    s.Name = "win1";
    s.bAllowStop = true;
    rig.dlg->StartMqtt(s);
    QTRY_VERIFY_WITH_TIMEOUT(rig.dlg->StatusLine("MQTT").startsWith("MQTT: подключено"), 20000);
    QVERIFY(rig.dlg->StatusLine("MQTT").contains(QString::fromStdString(broker.Url())));

    // This subscription may start after "online" was published; in that case only a retained
    // message can still reach it.
    Subscriber sub(broker.Port(), {"kr52/win1/availability"});
    QVERIFY(sub.WaitFor(Has("kr52/win1/availability", "online")));
    QVERIFY(sub.Publish("kr52/win1/cmd", "heater_on", false));
    QVERIFY(sub.Publish("kr52/win1/cmd", "heater_off", false));
    // The macro keeps processing events while it polls, which lets work queued for the window's
    // thread run; a plain check would look only once.
    QTRY_VERIFY_WITH_TIMEOUT(!box->isChecked(), 20000);
    QVERIFY(!rig.dlg->Ctl().bBakEnable);
    QVERIFY(box->isEnabled());  // still the operator's to switch on again

    rig.dlg->StartMqtt(MqttSettings{});  // an empty URL ends it, with "offline"
    QVERIFY(sub.WaitFor(Has("kr52/win1/availability", "offline")));
    QCOMPARE(rig.dlg->StatusLine("MQTT"), QString());
    QVERIFY(rig.dlg->notices.isEmpty());
}

void MqttWindowTest::PasswordFileOthersCanReadIsRefusedWithANotice() {
    QTemporaryDir dir;
    const std::string pw = dir.filePath("pw").toStdString();
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // StartMqtt looks at the file.
    std::ofstream(pw) << "s3cret\n";
    // Mode 0644 lets group and others read the file; setting it explicitly makes the case
    // independent of the umask.
    chmod(pw.c_str(), 0644);
    Rig rig;
    MqttSettings s;
    s.Url = "mqtt://still@127.0.0.1:" + std::to_string(FreePort());
    s.PasswordFile = pw;
    rig.dlg->StartMqtt(s);
    QVERIFY(!rig.dlg->Mqtt()->Running());
    QCOMPARE(rig.dlg->notices.size(), 1);
    QVERIFY(rig.dlg->notices[0].contains(QString::fromStdString(pw)));
    QVERIFY(rig.dlg->StatusLine("MQTT").contains(QString::fromStdString(pw)));
    QVERIFY(!rig.dlg->StatusLine("MQTT").contains("s3cret"));
}

void MqttWindowTest::DialogChecksAndStoresTheSettings() {
    MqttSettings s;
    s.Url = "mqtt://127.0.0.1";
    MqttDialog d(s);
    QCOMPARE(d.UrlEdit()->text(), QString("mqtt://127.0.0.1"));
    d.NameEdit()->setText("still 1");
    d.accept();
    // A dialog's result starts as Rejected, so an accept() that refuses the name leaves it
    // unchanged. "still 1" and "still1" differ only by the space.
    QCOMPARE(d.result(), int(QDialog::Rejected));  // still open, saying why
    QVERIFY(d.ErrorLabel()->text().contains("--mqtt-name"));
    d.NameEdit()->setText("still1");
    d.AllowStopBox()->setChecked(true);
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    const MqttSettings chosen = d.Settings();
    QCOMPARE(QString::fromStdString(chosen.Name), QString("still1"));
    QVERIFY(chosen.bAllowStop);

    // The braces make this an object; with empty parentheses it would declare a function.
    MqttDialog off(MqttSettings{});
    off.accept();  // an empty URL is "no publishing", always acceptable
    QCOMPARE(off.result(), int(QDialog::Accepted));
}

QTEST_MAIN(MqttWindowTest)
#include "MqttWindowTest.moc"
