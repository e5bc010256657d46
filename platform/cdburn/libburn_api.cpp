/*
 * Loads libburn and libisofs once for the whole process and hands out counted pointers to one
 * table of their entry points. AcquireLibburn calls Load when no copy is held; Load opens both
 * libraries, fills the table by symbol name, then starts libisofs and after it libburn. Each
 * successful acquire counts as one user, and the deleter of the pointer it returns drops the copy
 * with the last user, which finishes and unloads both libraries. The copy and the count change
 * only under one mutex.
 */
#include "cdburn/libburn_api.h"

#include <dlfcn.h>

#include <mutex>

namespace dvr::cdburn {
namespace {

// Owns the two library handles and the initialised libraries.
struct LoadedLibburn {
  void* burn = nullptr;
  void* iso = nullptr;
  LibburnApi api;
  // Set only after both libraries have started, so dropping a half-loaded copy closes the handles
  // without calling finish functions that may be null.
  bool started = false;

  ~LoadedLibburn() {
    if (started) {
      api.burn_finish();
      api.iso_finish();
    }
    // The finish calls run code inside the libraries, so the handles are closed after them.
    if (iso) ::dlclose(iso);
    if (burn) ::dlclose(burn);
  }
};

template <typename Fn>
bool Bind(void* lib, const char* name, Fn* out, std::string* why) {
  *out = reinterpret_cast<Fn>(::dlsym(lib, name));
  // Only the first missing name is kept as the reason; the later ones still make the result false.
  if (!*out && why->empty()) *why = std::string("missing entry point ") + name;
  return *out != nullptr;
}

std::unique_ptr<LoadedLibburn> Load(std::string* why) {
  auto lib = std::make_unique<LoadedLibburn>();
  lib->burn = ::dlopen("libburn.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib->burn) {
    *why = std::string("libburn cannot be loaded: ") + ::dlerror();
    return nullptr;
  }
  lib->iso = ::dlopen("libisofs.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib->iso) {
    *why = std::string("libisofs cannot be loaded: ") + ::dlerror();
    return nullptr;
  }
  LibburnApi& a = lib->api;
  bool ok = true;
// One token gives both the symbol looked up and the field it fills, so the two cannot differ. The
// &= does not short-circuit: binding goes on after a failure, and ok stays true only if all names
// were found.
#define B(name) ok &= Bind(lib->burn, #name, &a.name, why)
#define I(name) ok &= Bind(lib->iso, #name, &a.name, why)
  B(burn_initialize); B(burn_finish); B(burn_msgs_set_severities); B(burn_msgs_obtain);
  B(burn_drive_scan); B(burn_drive_info_free); B(burn_drive_info_forget); B(burn_drive_get_adr);
  B(burn_drive_convert_fs_adr); B(burn_drive_scan_and_grab); B(burn_drive_release);
  B(burn_disc_get_status); B(burn_disc_create); B(burn_disc_free); B(burn_session_create);
  B(burn_session_free); B(burn_disc_add_session); B(burn_track_create); B(burn_track_free);
  B(burn_track_define_data); B(burn_track_set_source); B(burn_session_add_track); B(burn_source_free);
  B(burn_write_opts_new); B(burn_write_opts_free); B(burn_write_opts_set_perform_opc);
  B(burn_write_opts_set_multi); B(burn_write_opts_set_underrun_proof); B(burn_write_opts_auto_write_type);
  B(burn_disc_write); B(burn_drive_get_status); B(burn_drive_wrote_well); B(burn_drive_cancel);
  B(burn_disc_get_multi_caps); B(burn_disc_free_multi_caps); B(burn_disc_track_lba_nwa); B(burn_disc_get_msc1);
  B(burn_disc_available_space); B(burn_write_opts_set_start_byte); B(burn_random_access_write); B(burn_read_data);
  I(iso_init); I(iso_finish); I(iso_set_msgs_severities); I(iso_image_new); I(iso_image_unref);
  I(iso_image_get_root); I(iso_tree_add_new_dir); I(iso_tree_add_new_node); I(iso_write_opts_new);
  I(iso_write_opts_free); I(iso_write_opts_set_iso_level); I(iso_write_opts_set_joliet);
  I(iso_write_opts_set_relaxed_vol_atts); I(iso_image_create_burn_source); I(iso_write_opts_set_appendable);
  I(iso_write_opts_set_ms_block); I(iso_write_opts_set_overwrite_buf); I(iso_read_opts_new); I(iso_read_opts_free);
  I(iso_read_opts_set_start_block); I(iso_read_opts_set_preferjoliet); I(iso_image_import);
  I(iso_data_source_unref); I(iso_dir_get_children); I(iso_dir_iter_next); I(iso_dir_iter_free);
  I(iso_node_get_name); I(iso_node_get_type); I(iso_node_remove); I(iso_image_set_volume_id);
#undef B
#undef I
  if (!ok) return nullptr;
  if (a.iso_init() < 0) {
    *why = "libisofs does not start";
    return nullptr;
  }
  if (a.burn_initialize() != 1) {
    // libisofs already runs here while `started` is still false, so the destructor would not
    // finish it.
    a.iso_finish();
    *why = "libburn does not start";
    return nullptr;
  }
  lib->started = true;
  // Messages are taken from the queue as log lines; nothing goes to stderr.
  char queue[] = "NOTE", print[] = "NEVER", prefix[] = "cdburn: ";
  a.burn_msgs_set_severities(queue, print, prefix);
  char iso_queue[] = "NEVER", iso_print[] = "NEVER", iso_id[] = "cdburn";
  a.iso_set_msgs_severities(iso_queue, iso_print, iso_id);
  return lib;
}

// One loaded copy and the number of its users, both under `mu`: the libraries
// start and finish process-wide, so a new user never overlaps a finish.
struct Shared {
  std::mutex mu;
  std::unique_ptr<LoadedLibburn> lib;
  int users = 0;
};

Shared& TheShared() {
  static Shared s;
  return s;
}

}  // namespace

std::shared_ptr<const LibburnApi> AcquireLibburn(std::string* why) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.lib) {
    std::string reason;
    s.lib = Load(&reason);
    if (!s.lib) {
      if (why) *why = reason;
      return nullptr;
    }
  }
  // Counted only after a successful load: a failed one leaves no copy and no user, and the next
  // call tries again.
  ++s.users;
  // The pointer aims into the shared copy, so its deleter frees nothing itself and only counts
  // down. With two users, the first release leaves the libraries running and the second destroys
  // the copy while still holding the lock; an acquire at that moment waits and then loads afresh.
  return std::shared_ptr<const LibburnApi>(&s.lib->api, [](const LibburnApi*) {
    Shared& s = TheShared();
    std::lock_guard<std::mutex> lock(s.mu);
    if (--s.users == 0) s.lib.reset();
  });
}

}  // namespace dvr::cdburn
