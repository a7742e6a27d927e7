// String-table texts and dialog units.
#include "ui/UiText.h"

#include "app/AppStrings.h"

#include <QFont>
#include <QFontMetrics>

QString AppText(uint32_t id) {
    return QString::fromStdU16String(LoadAppString(id));
}

QString FormatInsert(const QString& text, long long number) {
    QString out = text;
    out.replace(QStringLiteral("%1!d!"), QString::number(number));
    out.replace(QStringLiteral("%1"), QString::number(number));
    return out;
}

CDialogUnits DialogUnitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average width of the letters, rounded as dialog templates measure it.
    double average = (metrics.horizontalAdvance(kLetters) / 26.0 + 1.0) / 2.0;
    CDialogUnits units;
    units.x = average / 4.0;
    units.y = metrics.height() / 8.0;
    return units;
}
