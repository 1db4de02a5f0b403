#include "ui/MqttDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A path field with a "..." button that opens the file dialog.
QWidget* FileRow(QLineEdit* edit, const QString& title, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), row);
    browse->setAccessibleName(title);
    QObject::connect(browse, &QPushButton::clicked, row, [edit, title, parent] {
        const QString path = QFileDialog::getOpenFileName(parent, title, edit->text());
        if (!path.isEmpty()) edit->setText(path);
    });
    h->addWidget(browse);
    return row;
}

}  // namespace

MqttDialog::MqttDialog(const MqttSettings& s, QWidget* parent)
    : QDialog(parent),
      url_(new QLineEdit(Q(s.Url), this)),
      name_(new QLineEdit(Q(s.Name), this)),
      passwordFile_(new QLineEdit(Q(s.PasswordFile), this)),
      caFile_(new QLineEdit(Q(s.CaFile), this)),
      allowStop_(new QCheckBox(tr("Разрешить отключение нагревателя и отбора "
                                  "(heater_off, drawoff_off)"),
                               this)),
      error_(new QLabel(this)) {
    setWindowTitle(QStringLiteral("MQTT"));
    url_->setPlaceholderText(tr("mqtt://[USER@]HOST[:PORT]  (пусто: выключено)"));
    name_->setPlaceholderText(Q(DefaultMqttName()));
    allowStop_->setChecked(s.bAllowStop);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #b00000"));
    error_->hide();

    auto* form = new QFormLayout;
    auto add = [&](const QString& label, QWidget* field, QLineEdit* named) {
        auto* l = new QLabel(label, this);
        l->setBuddy(named ? static_cast<QWidget*>(named) : field);
        form->addRow(l, field);
    };
    add(tr("&Брокер (URL):"), url_, url_);
    add(tr("&Имя колонны:"), name_, name_);
    add(tr("&Файл пароля:"), FileRow(passwordFile_, tr("Файл пароля"), this), passwordFile_);
    add(tr("Файл &CA (mqtts):"), FileRow(caFile_, tr("Файл CA"), this), caFile_);
    url_->setAccessibleName(tr("Брокер (URL)"));
    name_->setAccessibleName(tr("Имя колонны"));
    passwordFile_->setAccessibleName(tr("Файл пароля"));
    caFile_->setAccessibleName(tr("Файл CA"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &MqttDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MqttDialog::reject);

    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(allowStop_);
    v->addWidget(error_);
    v->addWidget(buttons);
    setMinimumWidth(460);
}

MqttSettings MqttDialog::Settings() const {
    MqttSettings s;
    s.Url = url_->text().trimmed().toStdString();
    s.Name = name_->text().trimmed().toStdString();
    s.PasswordFile = passwordFile_->text().trimmed().toStdString();
    s.CaFile = caFile_->text().trimmed().toStdString();
    s.bAllowStop = allowStop_->isChecked();
    return s;
}

void MqttDialog::accept() {
    const MqttSettings s = Settings();
    if (!s.Url.empty()) {
        MqttRunConfig config;
        std::string error;
        if (!PrepareMqtt(s, config, error)) {
            error_->setText(Q(error));
            error_->show();
            return;
        }
    }
    QDialog::accept();
}
