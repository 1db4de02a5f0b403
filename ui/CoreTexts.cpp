#include "ui/CoreTexts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <vector>

#include "ui/Language.h"

namespace {

// Whole texts.
const char* const kTexts[] = {
    // The cycle's status line.
    QT_TRANSLATE_NOOP("CoreTexts", "Отключен"),
    QT_TRANSLATE_NOOP("CoreTexts", "Остановлен"),
    QT_TRANSLATE_NOOP("CoreTexts", "Запуск..."),
    QT_TRANSLATE_NOOP("CoreTexts", "Ошибка связи"),
    QT_TRANSLATE_NOOP("CoreTexts", "Ошибка данных"),
    // The alarms' captions and states.
    QT_TRANSLATE_NOOP("CoreTexts", "Тбака"),
    QT_TRANSLATE_NOOP("CoreTexts", "Тдеф"),
    QT_TRANSLATE_NOOP("CoreTexts", "Ткол"),
    QT_TRANSLATE_NOOP("CoreTexts", "Ошибка записи файла данных"),
    QT_TRANSLATE_NOOP("CoreTexts", "Отключение не подтверждено"),
    QT_TRANSLATE_NOOP("CoreTexts", "Недостоверное значение датчика"),
    QT_TRANSLATE_NOOP("CoreTexts", "Захлёб колонны"),
    QT_TRANSLATE_NOOP("CoreTexts", "Нет охлаждения дефлегматора"),
    QT_TRANSLATE_NOOP("CoreTexts", "Дбака"),
    QT_TRANSLATE_NOOP("CoreTexts", "шум Дбака"),
    QT_TRANSLATE_NOOP("CoreTexts", "активна"),
    QT_TRANSLATE_NOOP("CoreTexts", "прошла, не квитирована"),
    QT_TRANSLATE_NOOP("CoreTexts", "квитирована"),
    QT_TRANSLATE_NOOP("CoreTexts", "Аварий нет"),
    QT_TRANSLATE_NOOP("CoreTexts", "нагреватель"),
    QT_TRANSLATE_NOOP("CoreTexts", "клапан отбора"),
    // The modes, as the captions beside the parameter fields name them.
    QT_TRANSLATE_NOOP("CoreTexts", "Не используется"),
    QT_TRANSLATE_NOOP("CoreTexts", "Мощность(%)"),
    QT_TRANSLATE_NOOP("CoreTexts", "Давление"),
    QT_TRANSLATE_NOOP("CoreTexts", "Темп.Бака"),
    QT_TRANSLATE_NOOP("CoreTexts", "ШИМ(%)"),
    QT_TRANSLATE_NOOP("CoreTexts", "Тдефлегм"),
    QT_TRANSLATE_NOOP("CoreTexts", "Тколонны"),
    QT_TRANSLATE_NOOP("CoreTexts", "Ткол-Тдеф"),
    // The sensors' units as they come by default.
    QT_TRANSLATE_NOOP("CoreTexts", "1/32 мм в.ст."),
    QT_TRANSLATE_NOOP("CoreTexts", "мм в.ст."),
    // The regulators.
    QT_TRANSLATE_NOOP("CoreTexts", "ПИД стабилизации отбора"),
    QT_TRANSLATE_NOOP("CoreTexts", "ПИД давления бака"),
    QT_TRANSLATE_NOOP("CoreTexts", "ПИД температуры бака"),
    // Messages.
    QT_TRANSLATE_NOOP("CoreTexts", "Ошибка записи яркости и контрастности в EEPROM процессора"),
    QT_TRANSLATE_NOOP("CoreTexts", "ErrorReadPowerData"),
    QT_TRANSLATE_NOOP("CoreTexts", "ErrorReadAdcData"),
    QT_TRANSLATE_NOOP("CoreTexts", "ErrorReadTemperatureData"),
    QT_TRANSLATE_NOOP("CoreTexts", "ErrorWritePowerData"),
    // The data file's save dialog.
    QT_TRANSLATE_NOOP("CoreTexts", "Запись данных в текстовый файл"),
    QT_TRANSLATE_NOOP("CoreTexts", "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*||"),
};

// Forms with pieces in them: %1, %2, ... stand for the pieces, which are translated in turn.
// The more particular forms come first.
const char* const kForms[] = {
    QT_TRANSLATE_NOOP("CoreTexts", "Датчик %1: недостоверное значение %2"),
    QT_TRANSLATE_NOOP("CoreTexts", "Ошибка записи журнала аварий %1: %2"),
    QT_TRANSLATE_NOOP("CoreTexts",
                      "%1: нижний предел выхода %2 выше верхнего %3; регулирование не включено"),
    QT_TRANSLATE_NOOP("CoreTexts", "%1, канал %2, %3 %"),
    QT_TRANSLATE_NOOP("CoreTexts", "канал %1, %2 %"),
    QT_TRANSLATE_NOOP("CoreTexts", "Error open %1"),
    QT_TRANSLATE_NOOP("CoreTexts", "%1 %2 >= %3"),
    QT_TRANSLATE_NOOP("CoreTexts", "%1: %2"),
};

QString Translate(const char* source) { return QCoreApplication::translate("CoreTexts", source); }

struct Form {
    const char* source;
    QRegularExpression match;
};

const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = [] {
        std::vector<Form> out;
        static const QRegularExpression piece(QStringLiteral("%[1-9]"));
        for (const char* f : kForms) {
            const QString text = QString::fromUtf8(f);
            QString re = QStringLiteral("^");
            qsizetype at = 0;
            for (auto it = piece.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                re += QRegularExpression::escape(text.mid(at, m.capturedStart() - at));
                re += QStringLiteral("(.+?)");
                at = m.capturedEnd();
            }
            re += QRegularExpression::escape(text.mid(at)) + QStringLiteral("$");
            out.push_back({f, QRegularExpression(re)});
        }
        return out;
    }();
    return forms;
}

// `form` with %1..%9 replaced by `pieces`, in one pass (a piece holding "%2" stays as it is).
QString Fill(const QString& form, const QStringList& pieces) {
    QString out;
    for (qsizetype i = 0; i < form.size(); ++i) {
        if (form[i] == QLatin1Char('%') && i + 1 < form.size() && form[i + 1] >= QLatin1Char('1') &&
            form[i + 1] <= QLatin1Char('9')) {
            const int n = form[i + 1].unicode() - '1';
            if (n < pieces.size()) {
                out += pieces[n];
                ++i;
                continue;
            }
        }
        out += form[i];
    }
    return out;
}

QString Lookup(const QString& text, int depth) {
    for (const char* t : kTexts)
        if (text == QString::fromUtf8(t)) return Translate(t);
    if (depth > 3) return text;
    for (const Form& f : Forms()) {
        const auto m = f.match.match(text);
        if (!m.hasMatch()) continue;
        QStringList pieces;
        for (int i = 1; i <= m.lastCapturedIndex(); ++i) pieces << Lookup(m.captured(i), depth + 1);
        return Fill(Translate(f.source), pieces);
    }
    return text;
}

}  // namespace

QString CoreText(const QString& text) {
    // Russian is the core's own language.
    if (CurrentLanguage() == UiLanguage::Russian) return text;
    return Lookup(text, 0);
}

QString CoreText(const std::string& text) { return CoreText(QString::fromStdString(text)); }
QString CoreText(const char* text) { return CoreText(QString::fromUtf8(text)); }
