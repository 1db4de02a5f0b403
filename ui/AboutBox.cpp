#include "ui/AboutBox.h"

#include "ui_AboutBox.h"

// The icon's resource file is compiled into this library; a static library must register it.
static void InitKr52Resources() { Q_INIT_RESOURCE(kr52); }

QIcon Kr52Icon() {
    static bool registered = (InitKr52Resources(), true);
    (void)registered;
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/kr52/icons/kr52-%1.png").arg(size), QSize(size, size));
    return icon;
}

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::AboutBox>()) {
    ui_->setupUi(this);
    ui_->iconLabel->setPixmap(Kr52Icon().pixmap(32, 32));
    setFixedSize(sizeHint());
}

AboutBox::~AboutBox() = default;
