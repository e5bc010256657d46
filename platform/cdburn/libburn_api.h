#pragma once
// libburn and libisofs bound at run time with dlopen: one table of entry
// points, shared by every engine of the process. The libraries are
// initialised when the first engine takes the table and shut down when the
// last one lets it go (libburn's start and finish are process-wide).
#include <cstdint>
#include <libisofs/libisofs.h>
#include <libburn/libburn.h>

#include <memory>
#include <string>

namespace dvr::cdburn {

#define DVR_BURN_FN(name) decltype(&burn::name) name = nullptr
#define DVR_ISO_FN(name) decltype(&::name) name = nullptr

struct LibburnApi {
  DVR_BURN_FN(burn_initialize);
  DVR_BURN_FN(burn_finish);
  DVR_BURN_FN(burn_msgs_set_severities);
  DVR_BURN_FN(burn_msgs_obtain);
  DVR_BURN_FN(burn_drive_scan);
  DVR_BURN_FN(burn_drive_info_free);
  DVR_BURN_FN(burn_drive_info_forget);
  DVR_BURN_FN(burn_drive_get_adr);
  DVR_BURN_FN(burn_drive_convert_fs_adr);
  DVR_BURN_FN(burn_drive_scan_and_grab);
  DVR_BURN_FN(burn_drive_release);
  DVR_BURN_FN(burn_disc_get_status);
  DVR_BURN_FN(burn_disc_create);
  DVR_BURN_FN(burn_disc_free);
  DVR_BURN_FN(burn_session_create);
  DVR_BURN_FN(burn_session_free);
  DVR_BURN_FN(burn_disc_add_session);
  DVR_BURN_FN(burn_track_create);
  DVR_BURN_FN(burn_track_free);
  DVR_BURN_FN(burn_track_define_data);
  DVR_BURN_FN(burn_track_set_source);
  DVR_BURN_FN(burn_session_add_track);
  DVR_BURN_FN(burn_source_free);
  DVR_BURN_FN(burn_write_opts_new);
  DVR_BURN_FN(burn_write_opts_free);
  DVR_BURN_FN(burn_write_opts_set_perform_opc);
  DVR_BURN_FN(burn_write_opts_set_multi);
  DVR_BURN_FN(burn_write_opts_set_underrun_proof);
  DVR_BURN_FN(burn_write_opts_auto_write_type);
  DVR_BURN_FN(burn_disc_write);
  DVR_BURN_FN(burn_drive_get_status);
  DVR_BURN_FN(burn_drive_wrote_well);
  DVR_BURN_FN(burn_drive_cancel);
  DVR_BURN_FN(burn_disc_get_multi_caps);
  DVR_BURN_FN(burn_disc_free_multi_caps);
  DVR_BURN_FN(burn_disc_track_lba_nwa);
  DVR_BURN_FN(burn_disc_get_msc1);
  DVR_BURN_FN(burn_disc_available_space);
  DVR_BURN_FN(burn_write_opts_set_start_byte);
  DVR_BURN_FN(burn_random_access_write);
  DVR_BURN_FN(burn_read_data);

  DVR_ISO_FN(iso_init);
  DVR_ISO_FN(iso_finish);
  DVR_ISO_FN(iso_set_msgs_severities);
  DVR_ISO_FN(iso_image_new);
  DVR_ISO_FN(iso_image_unref);
  DVR_ISO_FN(iso_image_get_root);
  DVR_ISO_FN(iso_tree_add_new_dir);
  DVR_ISO_FN(iso_tree_add_new_node);
  DVR_ISO_FN(iso_write_opts_new);
  DVR_ISO_FN(iso_write_opts_free);
  DVR_ISO_FN(iso_write_opts_set_iso_level);
  DVR_ISO_FN(iso_write_opts_set_joliet);
  DVR_ISO_FN(iso_write_opts_set_relaxed_vol_atts);
  DVR_ISO_FN(iso_image_create_burn_source);
  DVR_ISO_FN(iso_write_opts_set_appendable);
  DVR_ISO_FN(iso_write_opts_set_ms_block);
  DVR_ISO_FN(iso_write_opts_set_overwrite_buf);
  DVR_ISO_FN(iso_read_opts_new);
  DVR_ISO_FN(iso_read_opts_free);
  DVR_ISO_FN(iso_read_opts_set_start_block);
  DVR_ISO_FN(iso_read_opts_set_preferjoliet);
  DVR_ISO_FN(iso_image_import);
  DVR_ISO_FN(iso_data_source_unref);
  DVR_ISO_FN(iso_dir_get_children);
  DVR_ISO_FN(iso_dir_iter_next);
  DVR_ISO_FN(iso_dir_iter_free);
  DVR_ISO_FN(iso_node_get_name);
  DVR_ISO_FN(iso_node_get_type);
  DVR_ISO_FN(iso_node_remove);
  DVR_ISO_FN(iso_image_set_volume_id);
};

#undef DVR_BURN_FN
#undef DVR_ISO_FN

// The shared table, loading and initialising the libraries on first use.
// Null (and the reason) when a library or one of its entry points is missing.
std::shared_ptr<const LibburnApi> AcquireLibburn(std::string* why);

}  // namespace dvr::cdburn
