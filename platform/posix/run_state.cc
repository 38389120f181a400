// The run state that the POSIX services keep between calls.
#include "platform/posix/run_state.h"

#include <utility>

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

CopySources& Sources() { return TheRunState().sources; }

}  // namespace platform
