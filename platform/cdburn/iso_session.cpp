#include "cdburn/iso_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dvr::cdburn {
namespace {

constexpr int kQuietRead = 2 | 4;  // no error message, no second try block by block

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The image size (in blocks) the primary volume descriptor at block 16 of
// `head` declares, or 0 when there is none.
uint32_t DeclaredImageBlocks(const std::vector<uint8_t>& head) {
  const uint8_t* pvd = head.data() + 16 * kBlockBytes;
  if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return 0;
  return Le32(pvd + 80);  // volume space size, both-endian: its little-endian half
}

// The disc read block by block through the drive, for libisofs.
struct DriveReader {
  const LibburnApi* api;
  burn::burn_drive* drive;
};

int OpenSource(IsoDataSource*) { return 1; }
int CloseSource(IsoDataSource*) { return 1; }
int ReadBlock(IsoDataSource* src, uint32_t lba, uint8_t* buffer) {
  auto* r = static_cast<DriveReader*>(src->data);
  off_t count = 0;
  const int ok = r->api->burn_read_data(r->drive, off_t(lba) * kBlockBytes, reinterpret_cast<char*>(buffer),
                                        kBlockBytes, &count, kQuietRead);
  return ok == 1 && count == kBlockBytes ? 1 : int(ISO_DATA_SOURCE_FAILURE);
}
void FreeSource(IsoDataSource* src) { delete static_cast<DriveReader*>(src->data); }

}  // namespace

CdBurnResult PlanSession(const LibburnApi& api, burn::burn_drive* drive, burn::burn_write_opts* options,
                         SessionPlan* plan, CdBurnEvents& events) {
  *plan = SessionPlan{};
  const burn::burn_disc_status status = api.burn_disc_get_status(drive);
  if (status == burn::BURN_DISC_FULL) {
    events.OnLogLine("The disc is closed: nothing can be added to it.");
    return kBurnDiscClosed;
  }
  if (status == burn::BURN_DISC_APPENDABLE) {
    // Sessions in sequence: the last one's tree, the next one at the next writable address.
    int last = 0, lba = 0, nwa = 0;
    if (api.burn_disc_get_msc1(drive, &last) != 1 || api.burn_disc_track_lba_nwa(drive, options, 0, &lba, &nwa) != 1) {
      events.OnLogLine("The disc's last session or its next writable address cannot be read.");
      return kBurnUnknownFormat;
    }
    plan->carryForward = true;
    plan->lastSession = uint32_t(last);
    plan->start = uint32_t(nwa);
    return kBurnOk;
  }
  if (status != burn::BURN_DISC_BLANK) return kBurnInvalidDrive;
  burn::burn_multi_caps* caps = nullptr;
  const bool any_address = api.burn_disc_get_multi_caps(drive, burn::BURN_WRITE_NONE, &caps, 0) > 0 && caps &&
                           caps->start_adr != 0;
  const off_t alignment = caps ? caps->start_alignment : 0;
  api.burn_disc_free_multi_caps(&caps);
  if (!any_address) return kBurnOk;  // a blank disc written in sequence: one session from block 0
  plan->anyAddress = true;
  plan->head.assign(size_t(kHeadBlocks) * kBlockBytes, 0);
  off_t count = 0;
  const bool read = api.burn_read_data(drive, 0, reinterpret_cast<char*>(plan->head.data()),
                                       off_t(plan->head.size()), &count, kQuietRead) == 1 &&
                    count == off_t(plan->head.size());
  const uint32_t blocks = read ? DeclaredImageBlocks(plan->head) : 0;
  if (blocks == 0) {
    // Nothing readable there yet: the first session after the head.
    std::fill(plan->head.begin(), plan->head.end(), 0);
    plan->start = kHeadBlocks;
  } else {
    plan->carryForward = true;
    plan->lastSession = 0;  // the head points at the newest tree
    // After the last image, on a whole head's boundary (which suits any alignment the media asks).
    uint32_t unit = kHeadBlocks;
    if (alignment > 0 && uint64_t(alignment) > uint64_t(unit) * kBlockBytes) unit = uint32_t(alignment / kBlockBytes);
    plan->start = (blocks + unit - 1) / unit * unit;
  }
  api.burn_write_opts_set_start_byte(options, off_t(plan->start) * kBlockBytes);
  return kBurnOk;
}

bool ImportSession(const LibburnApi& api, burn::burn_drive* drive, IsoImage* image, uint32_t block) {
  auto* src = static_cast<IsoDataSource*>(std::calloc(1, sizeof(IsoDataSource)));  // libisofs frees it
  if (!src) return false;
  src->refcount = 1;
  src->open = OpenSource;
  src->close = CloseSource;
  src->read_block = ReadBlock;
  src->free_data = FreeSource;
  src->data = new (std::nothrow) DriveReader{&api, drive};
  if (!src->data) {
    std::free(src);
    return false;
  }
  IsoReadOpts* opts = nullptr;
  int r = api.iso_read_opts_new(&opts, 0);
  if (r >= 0) {
    api.iso_read_opts_set_start_block(opts, block);
    api.iso_read_opts_set_preferjoliet(opts, 1);  // our sessions' names, with their case
    r = api.iso_image_import(image, src, opts, nullptr);
    api.iso_read_opts_free(opts);
  }
  api.iso_data_source_unref(src);
  return r >= 0;
}

}  // namespace dvr::cdburn
