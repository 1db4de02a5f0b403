#include "ui/DdxSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "settings/CNumber.h"
#include "ui/MessageHook.h"

namespace {
// The text without blanks at either end, or false when it is empty then.
bool Trimmed(const QString& text, std::string& out) {
    out = text.trimmed().toStdString();
    return !out.empty();
}
}  // namespace

bool ParseDdxInt(const QString& text, int& value) {
    std::string s;
    if (!Trimmed(text, s)) return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+') ++first;
    long long v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last) return false;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseDdxDouble(const QString& text, double& value) {
    std::string s;
    if (!Trimmed(text, s)) return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars takes no '+' of its own; a second sign after it stays refused.
    if (*first == '+' && first + 1 != last && first[1] != '-' && first[1] != '+') ++first;
    double v = 0.0;
    auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ec != std::errc() || end != last || !std::isfinite(v)) return false;
    value = v;
    return true;
}

QString FormatDdxDouble(double value) { return QString::fromStdString(CFormat("%.*g", 15, value)); }

void FailField(QWidget* dialog, QWidget* field, const QString& prompt) {
    ShowMessageBox(dialog, prompt);
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
}

void NameFieldsAfterLabels(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        if (buddy && buddy->accessibleName().isEmpty()) {
            QString name = label->text();
            name.replace(QLatin1String("&&"), QLatin1String("\x01"));
            name.remove(QLatin1Char('&'));
            name.replace(QLatin1Char('\x01'), QLatin1Char('&'));
            buddy->setAccessibleName(name);
        }
    }
}
