// What the POSIX backend shows of itself beyond the common services.
#ifndef OMBREL_PLATFORM_PLATFORM_POSIX_H_
#define OMBREL_PLATFORM_PLATFORM_POSIX_H_

#include <string>

namespace platform {

// The temporary file through which `path` is replaced: beside it, hidden.
std::string TempPathFor(const std::string& path);

}  // namespace platform

#endif  // OMBREL_PLATFORM_PLATFORM_POSIX_H_
