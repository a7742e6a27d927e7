// The announcer over the main application's locator and window messages.
#include "Announcer.h"

#include "app/MainAppLink.h"

// Forwards both announcements to the global functions of the same names, loading the sender window
// atomically on each call because SetSender may run on another thread.
void CListenerAnnouncer::ReportBaseChanges(const std::u16string& databaseId,
                                           const std::vector<uint32_t>& noteIds,
                                           const std::vector<uint32_t>& tagIds) {
    ::ReportBaseChanges(m_sender.load(), databaseId, noteIds, tagIds);
}

// Without the leading :: the name would find this two-argument member and not compile.
void CListenerAnnouncer::ShowNotes(const std::u16string& databaseId,
                                   const std::vector<uint32_t>& noteIds) {
    ::ShowNotes(m_sender.load(), databaseId, noteIds);
}
