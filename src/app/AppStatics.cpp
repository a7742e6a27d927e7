// The settings object and the log, built in place by the first file's initialiser and ended
// by the last one's, so their order holds across every file of the program.
#include "app/AppStatics.h"

#include "app/AppGlobal.h"
#include "app/AppLog.h"

#include <new>

namespace {

// Storage that static initialisation leaves alone: constant-initialised, so the references
// below are valid before any constructor of any file runs.
union GlobalStorage {
    constexpr GlobalStorage() : none() {}
    ~GlobalStorage() {}
    char none;
    CAppGlobal object;
};

union LogStorage {
    constexpr LogStorage() : none() {}
    ~LogStorage() {}
    char none;
    CAppLog object;
};

constinit GlobalStorage s_global;
constinit LogStorage s_log;
constinit int s_users = 0;
constinit bool s_logReady = false;

} // namespace

constinit CAppGlobal& g_AppGlobal = s_global.object;
constinit CAppLog& g_AppLog = s_log.object;

namespace detail {

CAppStaticsInit::CAppStaticsInit() {
    if (s_users++ == 0) {
        new (&s_global.object) CAppGlobal(u"Pennloft", u"Pennloft5");
        new (&s_log.object) CAppLog(g_AppGlobal.GetLogPath(), u"plclipper",
                                    CLogFmt::LOG_TIME | CLogFmt::LOG_SECONDS | CLogFmt::LOG_THREAD);
        s_logReady = true;
    }
}

CAppStaticsInit::~CAppStaticsInit() {
    if (--s_users == 0) {
        s_logReady = false;
        s_log.object.~CAppLog();
        s_global.object.~CAppGlobal();
    }
}

bool IsAppLogReady() {
    return s_logReady;
}

} // namespace detail
