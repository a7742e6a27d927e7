// plclip install-browser / uninstall-browser: the host manifests that let the browsers start
// plclipper-host for the Pennloft Clipper extension.
#include "Command.h"

#include "InstallCommand.h"

namespace {

const plclip::Registrar install({"install-browser",
                                 "let Chromium, Chrome and Firefox reach the service through "
                                 "plclipper-host",
                                 host::RunInstallBrowser});
const plclip::Registrar uninstall({"uninstall-browser",
                                   "remove the browsers' host manifests of plclipper-host",
                                   host::RunUninstallBrowser});

} // namespace
