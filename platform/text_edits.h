// What the backends build on that is written once above them.
#ifndef OMBREL_PLATFORM_TEXT_EDITS_H_
#define OMBREL_PLATFORM_TEXT_EDITS_H_

#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/settings.h"

namespace platform {

// SetKeysAndAppend one step after the other: the keys by themselves, once
// `ready` has given true, then the text.
bool SetKeysThenAppend(const std::string& path, const std::string& section,
                       const KeyValues& keys, const Ready& ready,
                       const std::function<bool(const PutText& put)>& produce,
                       bool* addedBreak, bool* keysSet, std::string* reason);

}  // namespace platform

#endif  // OMBREL_PLATFORM_TEXT_EDITS_H_
