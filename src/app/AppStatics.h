// Construction order of the two process-wide objects of the application shell: the settings
// object first, then the log that takes its folder from it, both before any static object of a
// file that includes this header and destroyed after all of them.
#pragma once

namespace detail {

class CAppStaticsInit {
public:
    CAppStaticsInit();
    ~CAppStaticsInit();
    CAppStaticsInit(const CAppStaticsInit&) = delete;
    CAppStaticsInit& operator=(const CAppStaticsInit&) = delete;
};

// One per file; the first constructed builds the objects, the last destroyed ends them.
static CAppStaticsInit s_appStaticsInit;

// True while g_AppLog is fully constructed (false while it opens its own file).
bool IsAppLogReady();

} // namespace detail
