#pragma once
// Where a burn's session goes on the disc in the open drive, and what it
// carries forward. A blank disc takes a session of its own. A disc that holds
// backups takes a new session whose tree starts as the last session's tree,
// so every earlier backup stays listed beside the new one:
//   - on a disc written in sequence (CD-R) the session goes at the drive's
//     next writable address and the disc is left open for the next one;
//   - on media written at any address (image files, rewritable DVDs) it goes
//     after the last image, and the disc's head (its first 32 blocks, where
//     readers look for the volume descriptors) is written again to point at
//     it. A first session there starts after the head, so no later head
//     ever covers its data.
// A closed disc is refused before anything is written.
#include <cstdint>
#include <vector>

#include "cdburn/cd_engine.h"
#include "cdburn/libburn_api.h"

namespace dvr::cdburn {

inline constexpr uint32_t kBlockBytes = 2048;
inline constexpr uint32_t kHeadBlocks = 32;

struct SessionPlan {
  bool carryForward = false;  // the tree of the session at `lastSession` goes on
  uint32_t lastSession = 0;
  uint32_t start = 0;         // the new session's first block
  bool anyAddress = false;    // media written at any address: the head is written after the session
  std::vector<uint8_t> head;  // the head as it is (kHeadBlocks blocks); the new descriptors go in
};

// The plan for the open drive and the write options made for it: kBurnOk, or
// why nothing can be written (told through `events` as well).
CdBurnResult PlanSession(const LibburnApi& api, burn::burn_drive* drive, burn::burn_write_opts* options,
                         SessionPlan* plan, CdBurnEvents& events);

// Reads the tree of the session at `block` into `image`; false when the
// disc's contents cannot be read as one.
bool ImportSession(const LibburnApi& api, burn::burn_drive* drive, IsoImage* image, uint32_t block);

}  // namespace dvr::cdburn
