// The port settings dialog and the loopback test, on a port object with a scripted line.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "DialogTestSupport.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"
#include "ui/DialComPortSet.h"

namespace {
// A port object on a LineDriver, built without opening it. Members are destroyed in reverse order,
// so port goes before the profile it was built with; keep profile declared first.
struct Port {
    explicit Port(bool echo = true) {
        auto d = std::make_unique<LineDriver>(echo);
        // Taken before the move below empties d. The pointer owns nothing and lets a test look at
        // the line while port holds the driver.
        driver = d.get();
        port = std::make_unique<RS232>(profile, std::move(d));
    }
    MemoryProfileStore profile;
    LineDriver* driver;
    std::unique_ptr<RS232> port;
};

// Edit, Combo and Check go through Field, which ends the run with qFatal when no field or two
// fields carry the caption. The result is therefore never null and needs no check by the caller.
QLineEdit* Edit(QWidget* d, const char* caption) {
    return Field<QLineEdit>(d, QString::fromUtf8(caption));
}
QComboBox* Combo(QWidget* d, const char* caption) {
    return Field<QComboBox>(d, QString::fromUtf8(caption));
}
QCheckBox* Check(QWidget* d, const char* caption) {
    return Field<QCheckBox>(d, QString::fromUtf8(caption));
}
// Finds the button by object name, not by its text. The name must exist, since the result is
// dereferenced unchecked.
void Click(QWidget* d, const char* name) { d->findChild<QPushButton*>(name)->click(); }
QStringList Items(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}
}  // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row. Every test builds its own port object, so no
// settings carry over from one to the next.
class ComPortDialogTest : public QObject {
    Q_OBJECT
private slots:
    void ShowsTheFreshProfileSettings();
    void RefusesAndAppliesNothing_data();
    void RefusesAndAppliesNothing();
    void ReopensOnlyForAChangedLineSetting_data();
    void ReopensOnlyForAChangedLineSetting();
    void StoredIndexOutsideTheListsReadsMinusOne();
    void CloseComPortClosesAtOnce();
    void CancelAppliesNothing();
    void EnterPressesTheFocusedButton_data();
    void EnterPressesTheFocusedButton();
    void LoopbackTest();
};

void ComPortDialogTest::ShowsTheFreshProfileSettings() {
    Port p;
    DialComPortSet d(*p.port);
    QCOMPARE(d.windowTitle(), QString("Установка параметров"));
    QCOMPARE(Edit(&d, "ComPortNumber (1..32)")->text(), QString("1"));
    QCOMPARE(Edit(&d, "Baud Rate [9600]")->text(), QString("9600"));
    QVERIFY(!Check(&d, "ParityCheck")->isChecked());
    QVERIFY(Check(&d, "Enable Messages")->isChecked());
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE(Items(Combo(&d, "Parity Type")), (QStringList{"EVENPARITY", "ODDPARITY", "NOPARITY"}));
    QCOMPARE(Items(Combo(&d, "StopBits")), (QStringList{"1", "1.5", "2"}));
    QCOMPARE(Combo(&d, "Parity Type")->currentIndex(), 0);
    // The profile holds list positions, not the values shown: index 2 is the entry "2", while
    // index 1 would be "1.5".
    QCOMPARE(Combo(&d, "StopBits")->currentIndex(), 2);
    QVERIFY(d.findChild<QPushButton*>("closePortButton")->text() == "Close ComPort");
    if (DialComPortSet::HasDeviceChooser()) {
        QComboBox* device = Combo(&d, "Port Device");
        QVERIFY(device->isEditable());
        QCOMPARE(device->itemText(0), QString());  // COM n
        QCOMPARE(device->currentText(), QString());
    }
    // Template order is the keyboard's order; the device chooser comes last.
    QStringList order{"OK",
                      "Cancel",
                      "ComPortNumber (1..32)",
                      "Enable Messages",
                      "Close ComPort",
                      "Baud Rate [9600]",
                      "ParityCheck",
                      "Parity Type",
                      "StopBits"};
    if (DialComPortSet::HasDeviceChooser()) order << "Port Device";
    // The walk follows the focus chain round from OK until it is back there, so the list starts
    // with OK and shows any field that is added, lost or moved. The dialog need not be shown,
    // because visibility is judged relative to it.
    QCOMPARE(TabOrder(&d, d.findChild<QPushButton*>("okButton")), order);
}

void ComPortDialogTest::RefusesAndAppliesNothing_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prompt");
    const QString port = "Please enter an integer between 1 and 32.";
    const QString baud = "Please enter an integer between 2400 and 115200.";
    // 33 and 0 lie one step outside the range at either end. Empty text is no number at all and
    // gets the prompt without a range.
    QTest::newRow("port 33") << "ComPortNumber (1..32)"
                             << "33" << port;
    QTest::newRow("port 0") << "ComPortNumber (1..32)"
                            << "0" << port;
    QTest::newRow("port empty") << "ComPortNumber (1..32)"
                                << ""
                                << "Please enter an integer.";
    QTest::newRow("baud 1200") << "Baud Rate [9600]"
                               << "1200" << baud;
    QTest::newRow("baud 230400") << "Baud Rate [9600]"
                                 << "230400" << baud;
    // The third character is the letter O, so the text is not an integer although it looks like
    // 9600.
    QTest::newRow("baud text") << "Baud Rate [9600]"
                               << "96O0"
                               << "Please enter an integer.";
    // Too large for a 32-bit int, so it is refused as not an integer instead of as out of range.
    QTest::newRow("baud huge") << "Baud Rate [9600]"
                               << "99999999999"
                               << "Please enter an integer.";
}

void ComPortDialogTest::RefusesAndAppliesNothing() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, prompt);
    Port p;
    QVERIFY(p.port->Open(false));
    DialComPortSet d(*p.port);
    d.show();
    // A valid change made beside the bad one. If OK applied fields one by one before checking them
    // all, EnbMsg would be 0 below.
    Check(&d, "Enable Messages")->setChecked(false);
    Edit(&d, field.toUtf8().constData())->setText(text);
    // Must exist before the click, so that the prompt is recorded instead of shown. Comparing the
    // whole list also proves that a single prompt appeared.
    MessageRecorder messages;
    Click(&d, "okButton");
    QCOMPARE(messages.texts, QStringList{prompt});
    QVERIFY(d.isVisible());
    // The refused field gets the focus, ready for correction. The dialog's own focusWidget() is
    // asked, which does not depend on the window being active.
    QCOMPARE(d.focusWidget(), Edit(&d, field.toUtf8().constData()));
    QCOMPARE(p.port->ComPortNumber, 1);
    QCOMPARE(p.port->BaudRate, 9600);
    QCOMPARE(p.port->EnbMsg, 1);
    QCOMPARE(p.port->bOpen, 1);
}

void ComPortDialogTest::ReopensOnlyForAChangedLineSetting_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("reopen");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("Enable Messages only") << "msg" << false;
    QTest::newRow("baud") << "baud" << true;
    QTest::newRow("port") << "port" << true;
    QTest::newRow("parity check") << "check" << true;
    QTest::newRow("parity") << "parity" << true;
    QTest::newRow("stop bits") << "stop" << true;
    // Without the chooser there is no such field, and looking it up would end the run.
    if (DialComPortSet::HasDeviceChooser()) QTest::newRow("device") << "device" << true;
}

void ComPortDialogTest::ReopensOnlyForAChangedLineSetting() {
    QFETCH(QString, change);
    QFETCH(bool, reopen);
    Port p;
    QVERIFY(p.port->Open(false));
    DialComPortSet d(*p.port);
    d.show();
    // At most one of these conditions holds per row; the row "nothing" matches none. Each new
    // value differs from the fresh profile's, for example parity index 0 becomes 2.
    if (change == "msg") Check(&d, "Enable Messages")->setChecked(false);
    if (change == "baud") Edit(&d, "Baud Rate [9600]")->setText("19200");
    if (change == "port") Edit(&d, "ComPortNumber (1..32)")->setText("3");
    if (change == "check") Check(&d, "ParityCheck")->setChecked(true);
    if (change == "parity") Combo(&d, "Parity Type")->setCurrentIndex(2);
    if (change == "stop") Combo(&d, "StopBits")->setCurrentIndex(0);
    // The blanks around the name are deliberate: the port must end up with the trimmed text.
    if (change == "device") Combo(&d, "Port Device")->setEditText("  /dev/ttyUSB7 ");
    MessageRecorder messages;
    Click(&d, "okButton");
    QVERIFY(messages.texts.isEmpty());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // OK closes the port after a line setting has changed but does not open it again, so bOpen is
    // 0 until the next transaction.
    QCOMPARE(p.port->bOpen, reopen ? 0 : 1);
    QCOMPARE(p.port->EnbMsg, change == "msg" ? 0 : 1);
    QCOMPARE(p.port->BaudRate, change == "baud" ? 19200 : 9600);
    QCOMPARE(p.port->ComPortNumber, change == "port" ? 3 : 1);
    QCOMPARE(p.port->bParityCheck, change == "check" ? 1 : 0);
    QCOMPARE(p.port->ParityType, change == "parity" ? 2 : 0);
    QCOMPARE(p.port->NumStopBits, change == "stop" ? 0 : 2);
    QCOMPARE(p.port->PortDevice, std::string(change == "device" ? "/dev/ttyUSB7" : ""));
    if (reopen) {
        // The next transaction opens the line with what the dialog set.
        unsigned char b = 0x55;
        QVERIFY(p.port->Write(1, &b));
        // One open from the start of the test and one from the Write above.
        QCOMPARE(p.driver->iOpens, 2);
        QCOMPARE(p.driver->LastConfig.BaudRate, change == "baud" ? 19200 : 9600);
        if (change == "device") QCOMPARE(p.driver->LastDevice, std::string("/dev/ttyUSB7"));
    }
}

// A profile value that no list entry shows: no selection, and OK then reads -1 for it.
void ComPortDialogTest::StoredIndexOutsideTheListsReadsMinusOne() {
    Port p;
    p.port->ParityType = 5;
    p.port->NumStopBits = 7;
    QVERIFY(p.port->Open(false));
    DialComPortSet d(*p.port);
    d.show();
    // A combo box has no entry 5 among its three, so it shows no selection and reports -1.
    QCOMPARE(Combo(&d, "Parity Type")->currentIndex(), -1);
    QCOMPARE(Combo(&d, "StopBits")->currentIndex(), -1);
    Click(&d, "okButton");
    QCOMPARE(p.port->ParityType, -1);
    QCOMPARE(p.port->NumStopBits, -1);
    // Pressing OK without touching anything still counts as a change here, since 5 became -1 and 7
    // became -1, so the port is closed.
    QCOMPARE(p.port->bOpen, 0);
}

void ComPortDialogTest::CloseComPortClosesAtOnce() {
    Port p;
    QVERIFY(p.port->Open(false));
    DialComPortSet d(*p.port);
    d.show();
    // An edit left pending, to show that closing the port neither applies nor discards it.
    Edit(&d, "Baud Rate [9600]")->setText("4800");
    Click(&d, "closePortButton");
    QVERIFY(d.isVisible());
    QCOMPARE(p.port->bOpen, 0);
    // Checked on the driver as well, so that the flag in the port object alone cannot satisfy the
    // test.
    QVERIFY(!p.driver->IsOpen());
    QCOMPARE(Edit(&d, "Baud Rate [9600]")->text(), QString("4800"));
    // Cancel drops the typed 4800 but does not undo the close.
    Click(&d, "cancelButton");
    QCOMPARE(p.port->BaudRate, 9600);
    // The next transaction opens it again, with the unchanged settings.
    unsigned char b = 1;
    QVERIFY(p.port->Write(1, &b));
    QCOMPARE(p.driver->LastConfig.BaudRate, 9600);
}

void ComPortDialogTest::CancelAppliesNothing() {
    Port p;
    QVERIFY(p.port->Open(false));
    DialComPortSet d(*p.port);
    d.show();
    Edit(&d, "ComPortNumber (1..32)")->setText("5");
    Check(&d, "Enable Messages")->setChecked(false);
    Click(&d, "cancelButton");
    QCOMPARE(p.port->ComPortNumber, 1);
    QCOMPARE(p.port->EnbMsg, 1);
    QCOMPARE(p.port->bOpen, 1);
}

void ComPortDialogTest::EnterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("stillOpen");  // the dialog
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("bOpen");
    QTest::addColumn<int>("baudRate");  // in the port object afterwards
    // The result column is not compared in this row, because the dialog stays open.
    QTest::newRow("Close ComPort") << "closePortButton" << true << 0 << 0 << 9600;
    // bOpen is 0 because the test types 4800 over 9600, a changed line setting.
    QTest::newRow("OK") << "okButton" << false << int(QDialog::Accepted) << 0 << 4800;
    QTest::newRow("Cancel") << "cancelButton" << false << int(QDialog::Rejected) << 1 << 9600;
}

// Enter on a focused button presses that button, not OK.
void ComPortDialogTest::EnterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(bool, stillOpen);
    QFETCH(int, result);
    QFETCH(int, bOpen);
    QFETCH(int, baudRate);
    Port p;
    QVERIFY(p.port->Open(false));
    DialComPortSet d(*p.port);
    d.show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus check below depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // Tells the buttons apart: if Enter reached OK instead of the focused button, the port would
    // hold 4800 and the dialog would be closed.
    Edit(&d, "Baud Rate [9600]")->setText("4800");
    auto* b = d.findChild<QPushButton*>(button);
    b->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), b);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(d.isVisible(), stillOpen);
    if (!stillOpen) QCOMPARE(d.result(), result);
    QCOMPARE(p.port->bOpen, bOpen);
    QCOMPARE(p.port->BaudRate, baudRate);
}

void ComPortDialogTest::LoopbackTest() {
    {
        SimConfig config;
        config.bLoopback = true;
        config.iBaud = 0;
        std::string error;
        std::unique_ptr<SerialDriver> sim = SimSerialDriver::Create(config, error, true);
        QVERIFY2(sim, error.c_str());
        MemoryProfileStore profile;
        RS232 port(profile, std::move(sim));
        MessageRecorder messages;
        // The test runs without a dialog and on a port that has not been opened beforehand.
        DialComPortSet::OnTestShortCut(port, nullptr);
        QCOMPARE(messages.texts, QStringList{"TestSuccess"});
    }
    {
        Port p(false);  // nothing on the line
        MessageRecorder messages;
        DialComPortSet::OnTestShortCut(*p.port, nullptr);
        QCOMPARE(messages.texts, QStringList{"TestError"});
        // The silent line returns no bytes, so a single zero byte is all that was sent. The count
        // constructor is needed because a string built from the literal "\0" would be empty.
        QCOMPARE(p.driver->Written, std::string(1, '\0'));  // ended after the first step
    }
}

QTEST_MAIN(ComPortDialogTest)
#include "ComPortDialogTest.moc"
