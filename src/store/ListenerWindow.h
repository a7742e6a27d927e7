// CListenerWindow: the window procedure of the application's listener window
// ("PLListenerWindow"), which the clip service asks whether it is ready, tells which notes and
// tags it added, and asks to show notes. The payloads are checked here; what is done with
// them is the sink's.
#pragma once

#include "platform/WindowMessage.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr char16_t kListenerClassName[] = u"PLListenerWindow";

// Kinds of a base-changes announcement.
inline constexpr uint32_t kBaseChangeNotes = 13;
inline constexpr uint32_t kBaseChangeTags = 4;

struct ShowNotesRequest {
    std::array<uint8_t, 16> database{}; // binary GUID: Data1-3 little-endian, Data4 as is
    std::vector<uint32_t> noteIds;
};

struct BaseChanges {
    uint32_t kind = 0;
    std::array<uint8_t, 16> database{};
    std::vector<uint32_t> ids;
};

// Reads the payloads: 16-byte GUID, count, ids (show notes); kind, GUID, count, ids (base
// changes); integers 32-bit little-endian. False with error when the size does not match the
// count, or the kind is neither notes nor tags.
bool ParseShowNotes(const void* data, size_t size, ShowNotesRequest& out, std::string& error);
bool ParseBaseChanges(const void* data, size_t size, BaseChanges& out, std::string& error);
// The braced registry form of a binary GUID ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
std::string GuidText(const std::array<uint8_t, 16>& guid);

class IListenerSink {
public:
    virtual void OnShowNotes(const ShowNotesRequest& request) = 0;
    virtual void OnBaseChanges(const BaseChanges& changes) = 0;
    // A message that was turned away, and why.
    virtual void OnRefused(const std::string& reason) = 0;

protected:
    ~IListenerSink() = default;
};

class CListenerWindow final : public IWindowProcedure {
public:
    // The sink is not owned and must outlive the window.
    explicit CListenerWindow(IListenerSink* sink);

    // PLM_CHECKLISTENER: 1. WM_COPYDATA with PLCD_SHOWNOTES or PLCD_REPORTBASECHANGES: 1 when
    // the payload was taken, 0 when refused. Anything else: 0.
    LRESULT WindowProc(HWND window, uint32_t msg, WPARAM wParam, LPARAM lParam) override;

private:
    IListenerSink* m_sink;
    uint32_t m_checkListener;
    uint32_t m_showNotes;
    uint32_t m_baseChanges;
};
