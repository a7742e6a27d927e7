// The New Clip dialog's notebook lists.
#include "bridge/Catalogue.h"

#include "app/AppLog.h"
#include "bridge/Enumerate.h"

namespace {
const EnumerateLogTexts kNotebookLog{u"Unable to get notebooks enumerator: 0x%X"};
}

void ListNotebooks(IPLCollection* collection, CNotebookMap& notebooks) {
    EnumerateCollection<IPLNotebook>(
        collection,
        [&](IPLNotebook* notebook) {
            std::u16string name;
            HRESULT hr = notebook->GetName(&name);
            if (FAILED(hr)) {
                g_AppLog.Log(u"Unable to obtain notebook name: 0x%X", uint32_t(hr));
                return;
            }
            notebooks.emplace(std::move(name), CComPtr<IPLNotebook>(notebook));
        },
        &kNotebookLog);
}

void ListLinkedNotebooks(IPLCollection* collection, CNotebookMap& shared, CNotebookMap& business,
                         int32_t businessId) {
    EnumerateCollection<IPLNotebook>(
        collection,
        [&](IPLNotebook* notebook) {
            std::u16string name;
            HRESULT hr = notebook->GetName(&name);
            if (FAILED(hr)) {
                g_AppLog.Log(u"Unable to obtain notebook name: 0x%X", uint32_t(hr));
                return;
            }
            int32_t restrictions = 0;
            hr = notebook->GetRestrictions(&restrictions);
            if (FAILED(hr)) {
                g_AppLog.Log(u"Unable to obtain restrictions for linked notebook: 0x%X",
                             uint32_t(hr));
                return;
            }
            if (restrictions & kRestrictNoNewNotes) {
                return;
            }
            int32_t notebookBusinessId = 0;
            bool inBusiness = businessId != 0 &&
                              SUCCEEDED(notebook->GetBusinessId(&notebookBusinessId)) &&
                              notebookBusinessId == businessId;
            (inBusiness ? business : shared)
                .emplace(std::move(name), CComPtr<IPLNotebook>(notebook));
        },
        &kNotebookLog);
}

std::u16string GetClippingNotebookName(IPLApplication* app) {
    CComPtr<IPLNotebook> notebook;
    HRESULT hr = app->GetClippingNotebook(notebook.Put());
    if (FAILED(hr) || !notebook) {
        g_AppLog.Log(u"Unable to get clipping notebook: 0x%X", uint32_t(FAILED(hr) ? hr : E_POINTER));
        return {};
    }
    std::u16string name;
    hr = notebook->GetName(&name);
    if (FAILED(hr)) {
        g_AppLog.Log(u"Unable to get clipping notebook name: 0x%X", uint32_t(hr));
        return {};
    }
    return name;
}
