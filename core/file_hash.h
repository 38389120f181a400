// Hashes of files' bytes: enough to tell whether a file still holds what
// was copied. The install record keeps them, so they never change.
#ifndef OMBREL_CORE_FILE_HASH_H_
#define OMBREL_CORE_FILE_HASH_H_

#include <string>
#include <vector>

// A hash of a file's bytes, in hex, or an empty string with the reason
// when it cannot be read.
std::string FileHash(const std::string& path, std::string* reason = nullptr);

// The hashes of `paths`, in their order, each as FileHash gives it, with
// the reason in `reasons` where a file cannot be read. Each byte's step
// waits on the step before, so the files are hashed a few side by side,
// which keeps the processor busy; a file larger than a few hundred KB is
// hashed as it is read, so that none is held whole.
std::vector<std::string> FileHashes(const std::vector<std::string>& paths,
                                    std::vector<std::string>* reasons);

#endif  // OMBREL_CORE_FILE_HASH_H_
