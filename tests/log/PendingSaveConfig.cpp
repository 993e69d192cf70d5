// TEMPORARY: stands in for Configuration::SaveConfig until the client state's
// file writer lands on main; delete this file when merging it. It only records
// the saves, so the tests check the state in memory, never this recorder.
#include <atomic>

#include "config/Configuration.h"

namespace Quenwick::Tracker::Config {

std::atomic<int> pendingSaveConfigCalls{0};

void Configuration::SaveConfig(const ConfigurationObj&) noexcept { ++pendingSaveConfigCalls; }

}  // namespace Quenwick::Tracker::Config
