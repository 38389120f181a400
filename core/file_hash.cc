#include "core/file_hash.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/files.h"

namespace {

// FNV-1a, 64 bits: no adversary here, only edits by the user to notice.
constexpr std::uint64_t kBasis = 0xcbf29ce484222325u;
constexpr std::uint64_t kPrime = 0x100000001b3u;

std::uint64_t Hashed(std::uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) hash = (hash ^ c) * kPrime;
  return hash;
}

std::string Hex(std::uint64_t hash) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(hash));
  return hex;
}

// A file being hashed side by side with others: its bytes, how far the
// hash has come, and the hash so far.
struct Lane {
  std::size_t file = 0;
  std::string bytes;
  std::size_t at = 0;
  std::uint64_t hash = kBasis;
};

constexpr std::size_t kLanes = 4;
constexpr std::size_t kHeld = 256 * 1024;

// Reads the file of `lane`: held whole where it is small, else hashed as
// it comes, leaving nothing held. False with the reason when it cannot be
// read.
bool Load(const std::string& path, Lane* lane, std::string* reason) {
  bool held = true;
  return platform::ReadBlocks(
      path,
      [&](std::string_view block) {
        if (held && lane->bytes.size() + block.size() <= kHeld) {
          lane->bytes.append(block);
          return true;
        }
        if (held) {
          lane->hash = Hashed(lane->hash, lane->bytes);
          std::string().swap(lane->bytes);
          held = false;
        }
        lane->hash = Hashed(lane->hash, block);
        return true;
      },
      reason);
}

// Takes the four lanes `count` bytes on, their steps interleaved: four
// chains in named values, which the compiler keeps in registers.
void HashSideBySide(std::vector<Lane>* lanes, std::size_t count) {
  static_assert(kLanes == 4, "four chains below");
  auto from = [&](std::size_t i) {
    const Lane& lane = (*lanes)[i];
    return reinterpret_cast<const unsigned char*>(lane.bytes.data()) + lane.at;
  };
  const unsigned char *a = from(0), *b = from(1), *c = from(2), *d = from(3);
  std::uint64_t ha = (*lanes)[0].hash, hb = (*lanes)[1].hash,
                hc = (*lanes)[2].hash, hd = (*lanes)[3].hash;
  for (std::size_t k = 0; k < count; ++k) {
    ha = (ha ^ a[k]) * kPrime;
    hb = (hb ^ b[k]) * kPrime;
    hc = (hc ^ c[k]) * kPrime;
    hd = (hd ^ d[k]) * kPrime;
  }
  std::uint64_t hashes[kLanes] = {ha, hb, hc, hd};
  for (std::size_t i = 0; i < kLanes; ++i) {
    (*lanes)[i].hash = hashes[i];
    (*lanes)[i].at += count;
  }
}

}  // namespace

std::string FileHash(const std::string& path, std::string* reason) {
  std::uint64_t hash = kBasis;
  std::string why;
  if (!platform::ReadBlocks(
          path,
          [&hash](std::string_view block) {
            hash = Hashed(hash, block);
            return true;
          },
          &why)) {
    if (reason) *reason = why;
    return "";
  }
  return Hex(hash);
}

std::vector<std::string> FileHashes(const std::vector<std::string>& paths,
                                    std::vector<std::string>* reasons) {
  std::vector<std::string> hashes(paths.size());
  reasons->assign(paths.size(), "");
  std::vector<Lane> lanes;
  // The buffers of lanes done, which the next files take: memory the
  // process has already touched, not new pages to fault in and clear.
  std::vector<std::string> spare;
  std::size_t next = 0;
  for (;;) {
    while (lanes.size() < kLanes && next < paths.size()) {
      Lane lane;
      lane.file = next++;
      if (!spare.empty()) {
        lane.bytes = std::move(spare.back());
        spare.pop_back();
        lane.bytes.clear();
      }
      bool loaded = Load(paths[lane.file], &lane, &(*reasons)[lane.file]);
      if (loaded && !lane.bytes.empty()) {
        lanes.push_back(std::move(lane));
        continue;
      }
      if (loaded) hashes[lane.file] = Hex(lane.hash);
      spare.push_back(std::move(lane.bytes));
    }
    if (lanes.empty()) break;
    if (lanes.size() == kLanes) {
      std::size_t count = lanes[0].bytes.size() - lanes[0].at;
      for (const Lane& lane : lanes)
        count = std::min(count, lane.bytes.size() - lane.at);
      HashSideBySide(&lanes, count);
    } else {
      for (Lane& lane : lanes) {
        lane.hash =
            Hashed(lane.hash, std::string_view(lane.bytes).substr(lane.at));
        lane.at = lane.bytes.size();
      }
    }
    for (auto lane = lanes.begin(); lane != lanes.end();) {
      if (lane->at < lane->bytes.size()) {
        ++lane;
        continue;
      }
      hashes[lane->file] = Hex(lane->hash);
      spare.push_back(std::move(lane->bytes));
      lane = lanes.erase(lane);
    }
  }
  return hashes;
}
