// Collection walking shared by the catalogue, the session and the import.
#include "bridge/Enumerate.h"

#include "app/AppLog.h"

// The visitor gets a borrowed pointer: the reference belongs to item and is released at the end of
// each pass, so a visitor that keeps the object must add a reference of its own.
template <class T>
HRESULT EnumerateCollection(IPennloftCollection* collection, const std::function<void(T*)>& visit,
                            const EnumerateLogTexts* log) {
    if (collection == nullptr) {
        return E_POINTER;
    }
    CComPtr<IUnknown> unknown;
    HRESULT hr = collection->get__NewEnum(unknown.Put());
    // A call that succeeds without handing back an object becomes E_POINTER here, so success is
    // never reported without an enumerator.
    if (FAILED(hr) || !unknown) {
        hr = FAILED(hr) ? hr : E_POINTER;
        if (log) {
            g_AppLog.Log(log->noEnumerator, uint32_t(hr));
        }
        return hr;
    }
    CComPtr<IEnumVARIANT> enumerator;
    hr = unknown.QueryInterface(enumerator);
    if (FAILED(hr)) {
        if (log) {
            g_AppLog.Log(u"Unable to get IEnumVARIANT interface: 0x%X", uint32_t(hr));
        }
        return hr;
    }
    enumerator->Reset();
    while (true) {
        VARIANT element;
        uint32_t fetched = 0;
        if (enumerator->Next(1, &element, &fetched) != S_OK || fetched != 1) {
            VariantClear(&element);
            break;
        }
        // Reading punkVal serves VT_DISPATCH as well, since the members of the VARIANT share
        // storage and IDispatch derives from IUnknown.
        IUnknown* held =
            element.vt == VT_DISPATCH || element.vt == VT_UNKNOWN ? element.punkVal : nullptr;
        CComPtr<T> item;
        if (held != nullptr && SUCCEEDED(held->QueryInterface(T::kIid,
                                                              reinterpret_cast<void**>(item.Put()))) &&
            item) {
            visit(item.Get());
        } else if (log) {
            g_AppLog.Log(u"VARIANT does not contain a valid interface");
        }
        // Drops the element's own reference; item holds a separate one from QueryInterface.
        VariantClear(&element);
    }
    return S_OK;
}

// The template's body is visible only here, so each item type needs an instantiation to match the
// extern declaration in the header; a new type without one fails to link.
template HRESULT EnumerateCollection<IPennloftNotebook>(IPennloftCollection*,
                                                  const std::function<void(IPennloftNotebook*)>&,
                                                  const EnumerateLogTexts*);
template HRESULT EnumerateCollection<IPennloftTag>(IPennloftCollection*, const std::function<void(IPennloftTag*)>&,
                                             const EnumerateLogTexts*);
template HRESULT EnumerateCollection<IPennloftNote>(IPennloftCollection*,
                                              const std::function<void(IPennloftNote*)>&,
                                              const EnumerateLogTexts*);
