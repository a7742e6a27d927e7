// libtidy document and sink wrappers.
#include "markup/Tidy.h"

namespace Tidy {

Document::~Document() {
    if (m_doc)
        tidyRelease(m_doc);
}

bool Document::Create() {
    if (m_doc)
        return true;
    m_doc = tidyCreate();
    if (!m_doc)
        return false;
    tidySetAppData(m_doc, this);
    tidySetReportFilter(m_doc, ReportFilter);
    return true;
}

bool Document::OnMessage(TidyReportLevel, uint32_t, uint32_t, const char*) {
    return false;
}

Bool TIDY_CALL Document::ReportFilter(TidyDoc doc, TidyReportLevel level, uint line, uint col,
                                      ctmbstr message) {
    auto* self = static_cast<Document*>(tidyGetAppData(doc));
    if (!self)
        return no;
    return self->OnMessage(level, line, col, message) ? yes : no;
}

Sink::Sink() {
    tidyInitSink(&m_sink, this, PutByteThunk);
}

void TIDY_CALL Sink::PutByteThunk(void* sinkData, byte bt) {
    static_cast<Sink*>(sinkData)->PutByte(bt);
}

} // namespace Tidy
