#ifndef QWSERVER_POSIX_RESOURCELIMITS_H
#define QWSERVER_POSIX_RESOURCELIMITS_H

#include <cstddef>

namespace Quenwick::Server {

// Raises the soft limit of open descriptors to the hard one (each connection
// is one) and gives the limit now in force.
std::size_t RaiseOpenFileLimit();

}  // namespace Quenwick::Server

#endif  // QWSERVER_POSIX_RESOURCELIMITS_H
