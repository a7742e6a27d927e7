// Texts of the string table for the user interface.
#pragma once

#include <QString>

#include <cstdint>

// String id of the string table (the language module's when one is loaded); empty when absent.
QString AppText(uint32_t id);
// Replaces the insert "%1!d!" (and a plain "%1") of a message-table text with number.
QString FormatInsert(const QString& text, long long number);
// The dialog-unit scale of a font: pixels per 4 horizontal and per 8 vertical units.
struct CDialogUnits {
    double x = 1.5, y = 1.625;
    int X(int units) const { return int(units * x + 0.5); }
    int Y(int units) const { return int(units * y + 0.5); }
};
class QFont;
CDialogUnits DialogUnitsOf(const QFont& font);
