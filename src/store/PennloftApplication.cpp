// The application object and its registration in the class table.
#include "store/PennloftAutomation.h"

namespace {

HRESULT CreateApplication(REFIID, void** object) {
    *object = nullptr;
    return E_NOTIMPL;
}

} // namespace

HRESULT RegisterPennloftClasses(const std::u16string&) {
    return CoRegisterClass(CLSID_PennloftApplication, &CreateApplication);
}
