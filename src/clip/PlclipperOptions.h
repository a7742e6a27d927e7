// CPlclipperOptions: what the user is asked before a clip's notes are added (notebook, tags,
// preview), with the defaults a clip without options gets, and their reading from a clip
// message.
#pragma once

#include <cstdint>

class CXMLElement;

class CPlclipperOptions {
public:
    CPlclipperOptions() = default;
    virtual ~CPlclipperOptions() = default;

    // Back to the defaults: no notebook question, the tag question, no preview.
    void Reset() {
        m_askNotebook = false;
        m_askTags = true;
        m_showPreview = false;
    }

    bool GetAskNotebook() const { return m_askNotebook; }
    void SetAskNotebook(bool value) { m_askNotebook = value; }
    bool GetAskTags() const { return m_askTags; }
    void SetAskTags(bool value) { m_askTags = value; }
    bool GetShowPreview() const { return m_showPreview; }
    void SetShowPreview(bool value) { m_showPreview = value; }

    // Reads the options of a clip message whose root element is root (may be null) and whose
    // tag is tag. A non-zero tag means add without asking: all three flags become false. Else
    // each of ask-notebook, ask-tags and show-preview present under the root's options element
    // sets its flag to whether its own character data is "true" in any case; missing elements
    // (or a missing options element or root) leave their flags as they are.
    void Read(const CXMLElement* root, uint32_t tag);

private:
    bool m_askNotebook = false;
    bool m_askTags = true;
    bool m_showPreview = false;
};
