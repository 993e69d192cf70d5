#ifndef QUENWICK_API_CONFIGURATION_LOADER_H
#define QUENWICK_API_CONFIGURATION_LOADER_H

#include <memory>

#include "quenwick/QWConfig.h"

namespace Quenwick::Tracker::ConfigurationLoader {

// The loader, queued by App::Start and re-run by the timer after a failed
// registration. Holds the start mutex for its whole run; reads qwconfig.xml or
// makes a new installation (new record and key pair, registration), brings the
// record in line with the host's settings, fills in a missing fingerprint, sets
// up session timing and writes the first lines; on the way it runs the first
// sync check or queues the first sync. Ends with the start status OK unless the
// registration failed.
void LoadConfig(std::shared_ptr<QWConfig> settings) noexcept;

}  // namespace Quenwick::Tracker::ConfigurationLoader

#endif  // QUENWICK_API_CONFIGURATION_LOADER_H
