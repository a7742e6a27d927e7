// Default answers of message boxes.
#include "app/WindowSystem.h"

#include <iterator>

namespace {

// The buttons of each box type, in order; 0 ends a row.
constexpr int kButtons[][4] = {
    {IDOK, 0, 0, 0},                       // MB_OK
    {IDOK, IDCANCEL, 0, 0},                // MB_OKCANCEL
    {IDABORT, IDRETRY, IDIGNORE, 0},       // MB_ABORTRETRYIGNORE
    {IDYES, IDNO, IDCANCEL, 0},            // MB_YESNOCANCEL
    {IDYES, IDNO, 0, 0},                   // MB_YESNO
    {IDRETRY, IDCANCEL, 0, 0},             // MB_RETRYCANCEL
    {IDCANCEL, IDTRYAGAIN, IDCONTINUE, 0}, // MB_CANCELTRYCONTINUE
};

} // namespace

int DefaultMessageBoxButton(uint32_t style) {
    uint32_t type = style & MB_TYPEMASK;
    if (type >= std::size(kButtons)) {
        type = MB_OK;
    }
    uint32_t index = (style & MB_DEFMASK) >> 8;
    if (index >= 4 || kButtons[type][index] == 0) {
        index = 0;
    }
    return kButtons[type][index];
}
