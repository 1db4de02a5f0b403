#pragma once
// The port settings dialog: the six settings of the serial port, and on Linux the device it opens.
// OK applies them to the port object (which saves them at exit) and marks the port for reopening
// only when a line setting changed; Cancel applies nothing; "Close ComPort" closes at once.
#include <QDialog>
#include <memory>
#include <string>

class RS232;
class QLineEdit;
struct SensUnits;
namespace Ui {
class DialComPortSet;
}

class DialComPortSet : public QDialog {
    Q_OBJECT
public:
    // Copies the settings of `port` into the working copies; with `units`, the dialog edits the
    // sensors' unit texts too (OK stores them there).
    explicit DialComPortSet(RS232& port, QWidget* parent = nullptr, SensUnits* units = nullptr);
    ~DialComPortSet() override;

    // Handler of "SetCom" (1000): runs the dialog modally on the port; true when OK was pressed.
    static bool OnSetCom(RS232& port, QWidget* parent, SensUnits* units = nullptr);
    // Handler of "TestShortCut" (1001): the loopback test of the line, then "TestSuccess" or
    // "TestError".
    static void OnTestShortCut(RS232& port, QWidget* parent);

    // Fields to controls (false) or controls to fields with validation (true); on a refusal the
    // prompt has been shown, the field has the focus and false is returned.
    bool UpdateData(bool bSaveAndValidate);

    // The working copies. A list without a selection reads -1.
    int ComPortNumber, EnbMsg, BaudRate, bParityCheck, ParityType, NumStopBits;
    std::string PortDevice;  // empty: COM n

    // Whether this build offers the device chooser (Linux).
    static bool HasDeviceChooser();

public slots:
    void accept() override;
    void OnClosePort();

private:
    bool ExchangeInt(QLineEdit* edit, int& value, int min, int max);
    void FillDeviceList();
    void AddUnitFields();

    RS232& port_;
    std::unique_ptr<Ui::DialComPortSet> ui_;
    SensUnits* units_;
    // "Единицы": temperature, pressure (regulator, log, chart), pressure as the window shows it.
    QLineEdit* unitEdits_[3] = {nullptr, nullptr, nullptr};
};
