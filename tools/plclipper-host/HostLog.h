// One line in the service's log folder for what the host did or refused.
#pragma once

#include <string_view>

namespace host {

void HostLog(std::string_view line);

} // namespace host
