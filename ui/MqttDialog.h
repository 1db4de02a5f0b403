#pragma once
// "MQTT...": the profile section "MQTT" in a small dialog. OK checks the settings as a run would
// (the URL, the name, the password file's owner-only rule) and keeps the dialog open with the
// reason when they cannot be used.
#include <QDialog>

#include "remote/MqttSettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class MqttDialog : public QDialog {
    Q_OBJECT
public:
    explicit MqttDialog(const MqttSettings& settings, QWidget* parent = nullptr);

    MqttSettings Settings() const;
    QLineEdit* UrlEdit() const { return url_; }
    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* PasswordFileEdit() const { return passwordFile_; }
    QLineEdit* CaFileEdit() const { return caFile_; }
    QCheckBox* AllowStopBox() const { return allowStop_; }
    QLabel* ErrorLabel() const { return error_; }

public slots:
    void accept() override;

private:
    QLineEdit* url_;
    QLineEdit* name_;
    QLineEdit* passwordFile_;
    QLineEdit* caFile_;
    QCheckBox* allowStop_;
    QLabel* error_;
};
