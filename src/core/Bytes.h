#ifndef QUENWICK_CORE_BYTES_H
#define QUENWICK_CORE_BYTES_H

#include "platform/Bytes.h"

// The platform's byte types, under the library's own namespace.
namespace Quenwick::Tracker {

using Platform::AsBytes;
using Platform::Bytes;
using Platform::ByteView;

}  // namespace Quenwick::Tracker

#endif  // QUENWICK_CORE_BYTES_H
