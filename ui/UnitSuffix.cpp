#include "ui/UnitSuffix.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

namespace {

const char* const kName = "unitSuffix";

// Follows the field's size and text: the value keeps the room it needs, the unit takes at most
// about half of the rest, cut with an ellipsis, or nothing where even that does not fit.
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
        QObject::connect(edit, &QLineEdit::textChanged, this, [this] { Fit(); });
        Fit();
    }
    const QString& Unit() const { return unit_; }
    void Fit() {
        const QFontMetrics fm(font());
        const int value =
            QFontMetrics(edit_->font()).horizontalAdvance(edit_->text() + QStringLiteral("0"));
        const int room = std::min(edit_->width() * 11 / 20, edit_->width() - value - 14);
        if (fm.horizontalAdvance(unit_) > room) {
            // Too long for the field: beside it on its left where nothing else stands there,
            // else only in the tooltip.
            edit_->setTextMargins(0, 0, 0, 0);
            PlaceOutside(fm);
            return;
        }
        if (parentWidget() != edit_) setParent(edit_);
        const QString text = unit_;
        setText(text);
        const int w = fm.horizontalAdvance(text) + 2;
        setGeometry(edit_->width() - w - 4, 0, w, edit_->height());
        edit_->setTextMargins(0, 0, w + 2, 0);
        show();
    }

    void PlaceOutside(const QFontMetrics& fm) {
        QWidget* box = edit_->parentWidget();
        const int w = fm.horizontalAdvance(unit_) + 2;
        const QRect at(edit_->x() - w - 4, edit_->y(), w, edit_->height());
        bool free = box && at.left() >= 0;
        if (free)
            for (QObject* o : box->children()) {
                auto* sib = qobject_cast<QWidget*>(o);
                if (!sib || sib == edit_ || sib == this || !sib->isVisibleTo(box)) continue;
                QRect used = sib->geometry();
                // A caption takes the room of its text, not of its whole box.
                if (auto* label = qobject_cast<QLabel*>(sib)) {
                    const int tw = label->fontMetrics().horizontalAdvance(label->text()) + 4;
                    if (label->alignment() & Qt::AlignRight)
                        used.setLeft(std::max(used.left(), used.right() - tw));
                    else if (!(label->alignment() & Qt::AlignHCenter))
                        used.setWidth(std::min(used.width(), tw));
                }
                if (used.intersects(at)) free = false;
            }
        if (!free) {
            hide();
            return;
        }
        if (parentWidget() != box) setParent(box);
        setText(unit_);
        setGeometry(at);
        show();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == edit_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) Fit();
        return false;
    }

private:
    QLineEdit* edit_;
    QString unit_;
};

Suffix* Find(const QLineEdit* edit) {
    return edit ? static_cast<Suffix*>(edit->property(kName).value<QObject*>()) : nullptr;
}

}  // namespace

void SetUnitSuffix(QLineEdit* edit, const QString& unit) {
    if (!edit) return;
    Suffix* old = Find(edit);
    if (old && old->Unit() == unit) return;
    if (old) {
        edit->removeEventFilter(old);
        delete old;
        edit->setTextMargins(0, 0, 0, 0);
        edit->setProperty(kName, QVariant());
    }
    edit->setToolTip(unit);
    if (unit.isEmpty()) return;
    auto* s = new Suffix(edit, unit);
    edit->setProperty(kName, QVariant::fromValue<QObject*>(s));
    // Where it stands beside the field, it goes with the field.
    QObject::connect(edit, &QObject::destroyed, s, &QObject::deleteLater);
}

QString UnitSuffix(const QLineEdit* edit) {
    const Suffix* s = Find(edit);
    return s ? s->Unit() : QString();
}
