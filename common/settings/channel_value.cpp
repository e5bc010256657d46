/*
 * Settles the stored value to 4 or 16; the caller gets 16 even when writing it back fails.
 */
#include "settings/channel_value.h"

#include "registry/registry.h"

namespace dvr {

uint32_t ReadChannelValue(Status* write_status) {
  std::optional<uint32_t> v = RegistryGetDword(kAppKey, kChannelValue);
  if (v && *v == 4) {
    if (write_status) *write_status = Status::Ok();
    return 4;
  }
  Status s = RegistrySetDword(kAppKey, kChannelValue, 16);
  if (write_status) *write_status = s;
  return 16;
}

}  // namespace dvr
