// An enumerator shares its values with its clones, each clone keeping its own position.
#include "platform/com/EnumVariant.h"

#include "platform/com/ComObject.h"

#include <memory>
#include <new>

namespace {

// Walks a fixed list of VARIANTs in steps chosen by the caller. CreateEnumVARIANT moves the values
// into a shared constant vector, and each enumerator pairs that vector with a position. Clone
// copies only the shared pointer and the position, so the values live until the last enumerator
// over them is released.
class CEnumVARIANT final : public CComObjectRoot<IEnumVARIANT> {
public:
    CEnumVARIANT(std::shared_ptr<const std::vector<VARIANT>> items, size_t position)
        : m_items(std::move(items)), m_position(position) {}

    HRESULT Next(uint32_t count, VARIANT* items, uint32_t* fetched) override {
        if (items == nullptr && count != 0) {
            return E_POINTER;
        }
        uint32_t copied = 0;
        for (; copied < count && m_position < m_items->size(); ++copied, ++m_position) {
            items[copied] = (*m_items)[m_position];
        }
        // With three items and the position at 2, Next(2) copies one, clears items[1] and returns
        // S_FALSE, so no old value is left to be taken for a result.
        for (uint32_t i = copied; i < count; ++i) {
            items[i].Clear();
        }
        if (fetched != nullptr) {
            *fetched = copied;
        }
        return copied == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override {
        // The position never passes the size, so this cannot wrap; comparing count with what is
        // left also avoids an overflowing sum.
        size_t left = m_items->size() - m_position;
        if (count > left) {
            m_position = m_items->size();
            return S_FALSE;
        }
        m_position += count;
        return S_OK;
    }
    HRESULT Reset() override {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumVARIANT** clone) override {
        if (clone == nullptr) {
            return E_POINTER;
        }
        *clone = new (std::nothrow) CEnumVARIANT(m_items, m_position);
        // The new object starts with one reference, which goes to the caller.
        return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<const std::vector<VARIANT>> m_items;
    size_t m_position;
};

} // namespace

HRESULT CreateEnumVARIANT(std::vector<VARIANT> items, IEnumVARIANT** enumerator) {
    if (enumerator == nullptr) {
        return E_POINTER;
    }
    // Moving the vector carries the interface references over without extra AddRef calls.
    auto shared = std::make_shared<const std::vector<VARIANT>>(std::move(items));
    *enumerator = new (std::nothrow) CEnumVARIANT(std::move(shared), 0);
    return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}
