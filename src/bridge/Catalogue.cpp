// The New Clip dialog's notebook lists.
#include "bridge/Catalogue.h"

#include "app/AppLog.h"
#include "bridge/Enumerate.h"

namespace {
// Shared by both lists below, so a collection that cannot be enumerated logs the same text for
// either.
const EnumerateLogTexts kNotebookLog{u"Unable to get notebooks enumerator: 0x%X"};
}

void ListNotebooks(IPennloftCollection* collection, CNotebookMap& notebooks) {
    EnumerateCollection<IPennloftNotebook>(
        collection,
        [&](IPennloftNotebook* notebook) {
            CComBSTR name;
            HRESULT hr = notebook->get_Name(&name);
            if (FAILED(hr)) {
                g_AppLog.Log(u"Unable to obtain notebook name: 0x%X", uint32_t(hr));
                // Leaves the lambda only: this notebook is skipped, and no entry without a name
                // gets into the map.
                return;
            }
            notebooks.emplace(name.Detach(), CComPtr<IPennloftNotebook>(notebook));
        },
        &kNotebookLog);
}

void ListLinkedNotebooks(IPennloftCollection* collection, CNotebookMap& shared, CNotebookMap& business,
                         int32_t businessId) {
    EnumerateCollection<IPennloftNotebook>(
        collection,
        [&](IPennloftNotebook* notebook) {
            CComBSTR name;
            HRESULT hr = notebook->get_Name(&name);
            if (FAILED(hr)) {
                g_AppLog.Log(u"Unable to obtain notebook name: 0x%X", uint32_t(hr));
                return;
            }
            int32_t restrictions = 0;
            hr = notebook->get_Restrictions(&restrictions);
            if (FAILED(hr)) {
                g_AppLog.Log(u"Unable to obtain restrictions for linked notebook: 0x%X",
                             uint32_t(hr));
                return;
            }
            // The restrictions are a set of bits; this one alone decides, whatever others are set.
            if (restrictions & kNotebookNoNewNotes) {
                return;
            }
            int32_t notebookBusinessId = 0;
            // The test for 0 comes first, so a user without a business never matches a notebook
            // whose id is also 0. With businessId 7, a notebook with id 7 goes to business, one
            // with id 9 to shared, and one whose id cannot be read to shared as well.
            bool inBusiness = businessId != 0 &&
                              SUCCEEDED(notebook->get_BusinessId(&notebookBusinessId)) &&
                              notebookBusinessId == businessId;
            (inBusiness ? business : shared)
                .emplace(name.Detach(), CComPtr<IPennloftNotebook>(notebook));
        },
        &kNotebookLog);
}

std::u16string GetClippingNotebookName(IPennloftApplication* app) {
    CComPtr<IPennloftNotebook> notebook;
    HRESULT hr = app->get_ClippingNotebook(notebook.Put());
    // A successful call that yields no notebook counts as a failure too; hr would then log as a
    // success code, so E_POINTER is logged in its place.
    if (FAILED(hr) || !notebook) {
        g_AppLog.Log(u"Unable to get clipping notebook: 0x%X", uint32_t(FAILED(hr) ? hr : E_POINTER));
        return {};
    }
    CComBSTR name;
    hr = notebook->get_Name(&name);
    if (FAILED(hr)) {
        g_AppLog.Log(u"Unable to get clipping notebook name: 0x%X", uint32_t(hr));
        return {};
    }
    return name.Detach();
}
