// The run state that the POSIX services keep between calls.
#include <utility>

#include "platform/posix/posix.h"

namespace platform {

RunState& TheRunState() {
  static RunState state;
  return state;
}

FolderCache& Folders() { return TheRunState().folders; }

ReadCache& Cache() { return TheRunState().read; }

void DropCache() {
  ReadCache dropped;
  std::swap(Cache(), dropped);
}

AddedTo& LastAddedTo() { return TheRunState().addedTo; }

}  // namespace platform
