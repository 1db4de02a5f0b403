#include "ui/UnitSuffix.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

namespace {

const char* const kName = "unitSuffix";

// Follows the field's size: at most about half of its width, the rest stays the value's.
class Suffix : public QLabel {
public:
    Suffix(QLineEdit* edit, const QString& unit) : QLabel(edit), edit_(edit), unit_(unit) {
        setObjectName(QString::fromLatin1(kName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = edit->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        setFont(f);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, pal.color(QPalette::Disabled, QPalette::WindowText));
        setPalette(pal);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->installEventFilter(this);
        Fit();
        show();
    }
    const QString& Unit() const { return unit_; }
    void Fit() {
        const QFontMetrics fm(font());
        const int room = std::max(0, edit_->width() * 11 / 20 - 6);
        const QString text = fm.elidedText(unit_, Qt::ElideRight, room);
        setText(text);
        const int w = fm.horizontalAdvance(text) + 2;
        setGeometry(edit_->width() - w - 4, 0, w, edit_->height());
        edit_->setTextMargins(0, 0, w + 2, 0);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == edit_ && e->type() == QEvent::Resize) Fit();
        return false;
    }

private:
    QLineEdit* edit_;
    QString unit_;
};

}  // namespace

void SetUnitSuffix(QLineEdit* edit, const QString& unit) {
    if (!edit) return;
    auto* old = edit->findChild<Suffix*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
    if (old && old->Unit() == unit) return;
    if (old) {
        edit->removeEventFilter(old);
        delete old;
        edit->setTextMargins(0, 0, 0, 0);
    }
    edit->setToolTip(unit);
    if (!unit.isEmpty()) new Suffix(edit, unit);
}

QString UnitSuffix(const QLineEdit* edit) {
    const auto* s = edit ? edit->findChild<const Suffix*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly) : nullptr;
    return s ? s->Unit() : QString();
}
