// What the POSIX backend shows of itself beyond the common services.
#ifndef OMBREL_PLATFORM_PLATFORM_POSIX_H_
#define OMBREL_PLATFORM_PLATFORM_POSIX_H_

#include <string>

namespace platform {

// How the names of the temporary files through which `path` is replaced
// start: beside it, hidden; six characters of each write's own follow.
std::string TempPrefixFor(const std::string& path);

// `path` as the file system spells it: each piece that exists under another
// case of a to z takes that spelling, as Windows matches names, and a
// missing piece keeps the caller's. Every service takes care of it for the
// paths it is given.
std::string PathAsStored(const std::string& path);

}  // namespace platform

#endif  // OMBREL_PLATFORM_PLATFORM_POSIX_H_
