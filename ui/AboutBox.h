#pragma once
// The About box: the program's icon, "KR52 Version 1.0" and OK. No data of its own.
#include <QDialog>
#include <QIcon>
#include <memory>

namespace Ui {
class AboutBox;
}

// The program's icon (drawn for this program, in the sizes 16 to 256).
QIcon Kr52Icon();

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
    ~AboutBox() override;

private:
    std::unique_ptr<Ui::AboutBox> ui_;
};
