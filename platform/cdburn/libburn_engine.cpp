// The CD engine on libburn (drives and writing) and libisofs (the ISO 9660
// image with Joliet names, produced while it is written).
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "cdburn/cd_engine.h"
#include "cdburn/iso_session.h"
#include "cdburn/libburn_api.h"

namespace dvr {
namespace {

using cdburn::LibburnApi;
using cdburn::SessionPlan;

constexpr const char* kImageRecorder = "image recorder";
// 50 ms between polls, which is also about how long an abort can wait before it is noticed.
constexpr useconds_t kPollMicros = 50'000;

// Non-const text for libburn's char* parameters.
std::string Mutable(const std::string& s) { return s; }

// Null for a state without a text here, such as idle; Write then reports no phase.
const char* PhaseText(burn::burn_drive_status s) {
  switch (s) {
    case burn::BURN_DRIVE_SPAWNING: return "Starting";
    case burn::BURN_DRIVE_WRITING: return "Writing";
    case burn::BURN_DRIVE_WRITING_LEADIN: return "Writing lead-in";
    case burn::BURN_DRIVE_WRITING_LEADOUT: return "Writing lead-out";
    case burn::BURN_DRIVE_WRITING_PREGAP: return "Writing pregap";
    case burn::BURN_DRIVE_CLOSING_TRACK: return "Closing track";
    case burn::BURN_DRIVE_CLOSING_SESSION: return "Closing session";
    case burn::BURN_DRIVE_FORMATTING: return "Formatting";
    default: return nullptr;
  }
}

// Entry i of drives_ and entry i of address_ describe the same drive, so ListDrives adds to both
// together. info_ is non-null exactly while a drive is grabbed; DiscInfo and Burn answer from it,
// and CloseDevice is the one place that lets it go.
class LibburnEngine final : public CdEngine {
 public:
  LibburnEngine(std::shared_ptr<const LibburnApi> api, const std::vector<std::string>& targets)
      : api_(std::move(api)) {
    ListDrives(targets);
  }
  // Runs before the members are destroyed, so the drive is released while api_ still keeps the
  // libraries loaded.
  ~LibburnEngine() override { CloseDevice(); }

  std::vector<CdEngineDrive> Drives() const override { return drives_; }

  bool OpenDevice(size_t index) override {
    // The old drive goes first, whatever comes of the new one: after a failed open no drive is
    // open, even when the index was out of range.
    CloseDevice();
    // The image-file recorder at the end of the list is never opened.
    if (index + 1 >= drives_.size()) return false;
    // A copy, because libburn takes the address as a writable char buffer.
    std::string adr = address_[index];
    burn::burn_drive_info* info = nullptr;
    if (api_->burn_drive_scan_and_grab(&info, adr.data(), 1) != 1 || !info) {
      if (info) api_->burn_drive_info_free(info);
      DrainMessages(nullptr);
      return false;
    }
    info_ = info;
    return true;
  }

  void CloseDevice() override {
    if (!info_) return;
    // The drive pointer is read from the info array, so the release must come before the array is
    // freed. The 0 asks for no eject.
    api_->burn_drive_release(info_[0].drive, 0);
    api_->burn_drive_info_free(info_);
    info_ = nullptr;
  }

  bool deviceOpen() const override { return info_ != nullptr; }

  CdMedia DiscInfo() override {
    if (!info_) return CdMedia::Missing;
    // An appendable disc holds a session already but can take another, so it counts as writable
    // like a blank one. States not named here, an empty tray among them, come out as Missing.
    switch (api_->burn_disc_get_status(info_[0].drive)) {
      case burn::BURN_DISC_BLANK:
      case burn::BURN_DISC_APPENDABLE: return CdMedia::Writable;
      case burn::BURN_DISC_FULL: return CdMedia::Closed;
      default: return CdMedia::Missing;
    }
  }

  CdBurnResult Burn(const IsoItem& root, const std::string& volume, CdBurnEvents& events) override;

 private:
  void ListDrives(const std::vector<std::string>& targets);
  bool AddTree(IsoImage* image, IsoDir* dir, const IsoItem& item, CdBurnEvents& events);
  IsoNode* FindChild(IsoDir* dir, const std::string& name) const;
  CdBurnResult Write(burn::burn_source* source, burn::burn_write_opts* options, SessionPlan& plan,
                     CdBurnEvents& events);
  void DrainMessages(CdBurnEvents* events);

  std::shared_ptr<const LibburnApi> api_;
  std::vector<CdEngineDrive> drives_;
  std::vector<std::string> address_;  // libburn's address of each listed drive
  burn::burn_drive_info* info_ = nullptr;
};

void LibburnEngine::ListDrives(const std::vector<std::string>& targets) {
  // The machine's drives are scanned only if some target is not an image file; a list of "stdio:"
  // targets alone, or an empty one, leaves them untouched.
  bool want_scan = false;
  for (const auto& t : targets) want_scan |= !IsImageFileTarget(t);
  if (want_scan) {
    burn::burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    int r;
    while ((r = api_->burn_drive_scan(&infos, &count)) == 0) ::usleep(1000);
    for (unsigned int i = 0; r > 0 && i < count; ++i) {
      char adr[BURN_DRIVE_ADR_LEN] = {};
      if (api_->burn_drive_get_adr(&infos[i], adr) <= 0) continue;
      // Being able to write either CD-R or CD-RW is enough to count as a writer.
      CdEngineDrive d{adr, infos[i].write_cdr != 0 || infos[i].write_cdrw != 0};
      // A drive that drives.ini names keeps that name, so letters pair by it.
      for (const auto& t : targets) {
        if (IsImageFileTarget(t)) continue;
        std::string path = Mutable(t);
        char canonical[BURN_DRIVE_ADR_LEN] = {};
        // A target may be a link to the device, so it is compared both as written and as the
        // address libburn resolves it to. The loop does not stop at a match: if two targets lead
        // to the same drive, the later one names it.
        if (t == adr || (api_->burn_drive_convert_fs_adr(path.data(), canonical) > 0 && adr == std::string(canonical)))
          d.name = t;
      }
      drives_.push_back(d);
      address_.push_back(adr);
    }
    if (r > 0 && infos) {
      // Listing must not keep hold of the scanned drives. OpenDevice finds one again by the
      // address copied above, so nothing in this array is needed afterwards.
      for (unsigned int i = 0; i < count; ++i) api_->burn_drive_info_forget(&infos[i], 0);
      api_->burn_drive_info_free(infos);
    }
  }
  // Image files follow the scanned drives, in the order of the targets.
  for (const auto& t : targets) {
    if (!IsImageFileTarget(t)) continue;
    drives_.push_back({t, true});
    address_.push_back(t);
  }
  // Must stay the last entry, since OpenDevice refuses the last index whatever it holds; the empty
  // address keeps the two lists the same length.
  drives_.push_back({kImageRecorder, true});
  address_.push_back({});
  DrainMessages(nullptr);
}

// The child of `dir` named `name`, compared without case as the disc's
// readers compare names; null when there is none.
IsoNode* LibburnEngine::FindChild(IsoDir* dir, const std::string& name) const {
  IsoDirIter* it = nullptr;
  // A folder that cannot be listed looks the same to AddTree as one without the child.
  if (api_->iso_dir_get_children(dir, &it) < 0) return nullptr;
  IsoNode* found = nullptr;
  IsoNode* node = nullptr;
  while (!found && api_->iso_dir_iter_next(it, &node) == 1) {
    const char* n = api_->iso_node_get_name(node);
    if (n && ::strcasecmp(n, name.c_str()) == 0) found = node;
  }
  // Freed before the node is returned, so AddTree can remove that node with no iteration under
  // way.
  api_->iso_dir_iter_free(it);
  return found;
}

// Merges the children of `item` into `dir`, depth first. A folder that meets a folder of the same
// name is shared: if the disc's "back" holds one backup and the item's "back" another, the result
// lists both. In any other clash the old entry is removed first, because libisofs refuses a second
// node of the same name. Only the image tree in memory changes, so a false result leaves the disc
// as it was.
bool LibburnEngine::AddTree(IsoImage* image, IsoDir* dir, const IsoItem& item, CdBurnEvents& events) {
  for (const IsoItem& child : item.children) {
    IsoNode* there = FindChild(dir, child.name);
    if (child.directory) {
      // A folder the disc holds already (the backups' "back") takes the new items.
      IsoDir* sub = nullptr;
      if (there && api_->iso_node_get_type(there) == LIBISO_DIR) {
        sub = reinterpret_cast<IsoDir*>(there);
      } else if ((there && api_->iso_node_remove(there) < 0) ||
                 api_->iso_tree_add_new_dir(dir, child.name.c_str(), &sub) < 0) {
        events.OnLogLine("Cannot add the folder " + child.name);
        return false;
      }
      if (!AddTree(image, sub, child, events)) return false;
    } else if ((there && api_->iso_node_remove(there) < 0) ||
               api_->iso_tree_add_new_node(image, dir, child.name.c_str(), child.sourcePath.c_str(), nullptr) < 0) {
      events.OnLogLine("Cannot add " + child.sourcePath);
      return false;
    }
  }
  return true;
}

// Prepares the burn in an order that matters: the plan decides whether an old tree is imported,
// the new items are merged into that tree, and only then is the image turned into a source for
// Write. A failure in any of these steps returns before burn_disc_write is reached.
CdBurnResult LibburnEngine::Burn(const IsoItem& root, const std::string& volume, CdBurnEvents& events) {
  if (!info_) return kBurnInvalidDrive;
  DrainMessages(nullptr);
  burn::burn_drive* drive = info_[0].drive;
  // Frees the options on every return below. They live until Write has come back, which is needed
  // because the burn uses them.
  struct OptionsRef {
    const LibburnApi* api;
    burn::burn_write_opts* options;
    ~OptionsRef() {
      if (options) api->burn_write_opts_free(options);
    }
  } wo{api_.get(), api_->burn_write_opts_new(drive)};
  if (!wo.options) return kBurnInvalidDrive;
  SessionPlan plan;
  if (CdBurnResult r = cdburn::PlanSession(*api_, drive, wo.options, &plan, events); r != kBurnOk) return r;

  IsoImage* image = nullptr;
  if (api_->iso_image_new(volume.c_str(), &image) < 0) return kBurnFailed;
  struct ImageRef {
    const LibburnApi* api;
    IsoImage* image;
    ~ImageRef() { api->iso_image_unref(image); }
  } image_ref{api_.get(), image};
  // Before AddTree, so that its name lookups see the folders the disc already holds.
  if (plan.carryForward) {
    if (!cdburn::ImportSession(*api_, drive, image, plan.lastSession)) {
      events.OnLogLine("The backups on the disc cannot be read: nothing was written.");
      return kBurnUnknownFormat;
    }
    // The import takes the old session's volume name; this session has its own.
    api_->iso_image_set_volume_id(image, volume.c_str());
  }
  // AddTree adds the children of the item it is given, not the item itself. Without this nameless
  // parent the contents of "back" would land in the disc's root instead of under /back.
  IsoItem top;
  top.directory = true;
  top.children.push_back(root);
  if (!AddTree(image, api_->iso_image_get_root(image), top, events)) return kBurnFailed;

  IsoWriteOpts* opts = nullptr;
  if (api_->iso_write_opts_new(&opts, 0) < 0) return kBurnFailed;
  // Level 2 keeps names of up to 31 characters (a backup folder has 17) and
  // Joliet keeps their case; the volume name keeps its blank.
  api_->iso_write_opts_set_iso_level(opts, 2);
  api_->iso_write_opts_set_joliet(opts, 1);
  api_->iso_write_opts_set_relaxed_vol_atts(opts, 1);
  // When a tree was imported, only the data of new files is written; the old files keep pointing
  // at their blocks in earlier sessions.
  api_->iso_write_opts_set_appendable(opts, plan.carryForward ? 1 : 0);
  // Block addresses in the tree count from the start of the disc, not of the session. An image
  // made for block 0 but written at block 32 would have all its addresses 32 blocks too low.
  api_->iso_write_opts_set_ms_block(opts, plan.start);
  // libisofs puts the new descriptors into this buffer of 32 blocks of 2048 bytes, 65536 in all,
  // and Write sends it to the disc at the end. The vector must not be resized or destroyed in
  // between.
  if (plan.anyAddress) api_->iso_write_opts_set_overwrite_buf(opts, plan.head.data());
  ::burn_source* iso_source = nullptr;
  int made = api_->iso_image_create_burn_source(image, opts, &iso_source);
  api_->iso_write_opts_free(opts);
  if (made < 0 || !iso_source) return kBurnFailed;
  // libisofs and libburn describe the same C structure in two namespaces.
  return Write(reinterpret_cast<burn::burn_source*>(iso_source), wo.options, plan, events);
}

// Takes over the caller's reference to `source`, wraps it as one track in one session, and stays
// here until the drive is idle again. Needs an open drive, because it reads info_ unchecked.
CdBurnResult LibburnEngine::Write(burn::burn_source* source, burn::burn_write_opts* wo, SessionPlan& plan,
                                  CdBurnEvents& events) {
  const LibburnApi& a = *api_;
  burn::burn_drive* drive = info_[0].drive;
  burn::burn_disc* disc = a.burn_disc_create();
  burn::burn_session* session = a.burn_session_create();
  burn::burn_track* track = a.burn_track_create();
  a.burn_disc_add_session(disc, session, BURN_POS_END);
  a.burn_track_define_data(track, 0, 0, 0, BURN_MODE1);
  // On success the track holds a reference of its own, so the local one can be dropped below.
  bool source_taken = a.burn_track_set_source(track, source) == burn::BURN_SOURCE_OK;
  a.burn_session_add_track(session, track, BURN_POS_END);
  auto finish = [&](CdBurnResult r) {
    // Freeing the last reference of an unwritten image source stops its writer.
    a.burn_track_free(track);
    a.burn_session_free(session);
    a.burn_disc_free(disc);
    return r;
  };
  // Asked before the local reference goes: if the track refused the source, that may be the last
  // one.
  const off_t size = source->get_size(source);
  a.burn_source_free(source);
  if (!source_taken) return finish(kBurnFailed);

  // Room for the session, asked before anything is written.
  const off_t room = a.burn_disc_available_space(drive, wo);
  if (size > room) {
    // The room is rounded down and the need rounded up, so the second figure is always the larger.
    // With 3,000,000 bytes left and 3,100,000 needed, the line says 2 MB and 3 MB. A backup that
    // fits exactly is let through.
    events.OnLogLine("The disc has " + std::to_string(room / 1048576) + " MB left; this backup needs " +
                     std::to_string((size + 1048575) / 1048576) + " MB.");
    return finish(kBurnDiscFull);
  }
  a.burn_write_opts_set_perform_opc(wo, 0);
  // A disc written in sequence stays open for the next backup.
  a.burn_write_opts_set_multi(wo, plan.anyAddress ? 0 : 1);
  // The image is produced while it burns, so a slow source file can starve the drive; it then
  // pauses instead of spoiling the disc.
  a.burn_write_opts_set_underrun_proof(wo, 1);
  char reasons[BURN_REASONS_LEN] = {};
  // Comes after the settings above, because the choice of write type depends on them and on the
  // layout of `disc`.
  if (a.burn_write_opts_auto_write_type(wo, disc, reasons, 0) == burn::BURN_WRITE_NONE) {
    events.OnLogLine(std::string("No write mode fits the disc: ") + reasons);
    return finish(kBurnNotAllowed);
  }
  // An abort asked while the session was being prepared writes nothing; a
  // short write may end before the loop below polls once.
  if (events.Aborted()) return finish(kBurnUserAborted);
  // Returns at once while libburn writes in a thread of its own. From here until the drive is
  // idle, the options, the disc and the source must stay alive.
  a.burn_disc_write(wo, disc);

  bool cancelled = false;
  int last_percent = -1;
  burn::burn_drive_status last_phase = burn::BURN_DRIVE_IDLE;
  for (;;) {
    burn::burn_progress p{};
    burn::burn_drive_status s = a.burn_drive_get_status(drive, &p);
    // The only way out of the loop. A cancelled burn also waits for it, so `finish` never frees
    // what the writer still uses.
    if (s == burn::BURN_DRIVE_IDLE) break;
    if (s != last_phase) {
      last_phase = s;
      if (const char* text = PhaseText(s)) events.OnPhase(text);
    }
    if (s == burn::BURN_DRIVE_WRITING && p.sectors > 0) {
      // Sector 150 of 600 gives 15000 / 600 = 25. The product is 64-bit because a 32-bit one would
      // overflow above some 21 million sectors. Starting from -1 lets 0 be reported too, and a
      // repeated value is not sent again.
      int percent = static_cast<int>(int64_t{p.sector} * 100 / p.sectors);
      if (percent != last_percent) events.OnProgress(last_percent = percent);
    }
    DrainMessages(&events);
    // The cancel is sent once, and polling goes on until the drive has stopped.
    if (!cancelled && events.Aborted()) {
      cancelled = true;
      a.burn_drive_cancel(drive);
    }
    ::usleep(kPollMicros);
  }
  // Messages may have arrived between the last poll and the drive turning idle.
  DrainMessages(&events);
  // Checked before the drive's own verdict, so a burn counts as aborted even if the cancel came
  // too late to stop it.
  if (cancelled) return finish(kBurnUserAborted);
  if (a.burn_drive_wrote_well(drive) == 0) return finish(kBurnFailed);
  // The head now points at the new session (until then it pointed at the
  // last one, which a failed burn leaves as it was).
  if (plan.anyAddress &&
      a.burn_random_access_write(drive, 0, reinterpret_cast<char*>(plan.head.data()), off_t(plan.head.size()), 1) != 1) {
    DrainMessages(&events);
    events.OnLogLine("The disc's head could not be written: the new session cannot be found.");
    return finish(kBurnFailed);
  }
  return finish(kBurnOk);
}

// Empties libburn's message queue, into the log or, with null, into nothing. Burn first empties it
// with null so that messages left by earlier work do not show up in the new burn's log.
void LibburnEngine::DrainMessages(CdBurnEvents* events) {
  char all[] = "ALL";
  for (;;) {
    int code = 0, os_errno = 0;
    char text[BURN_MSGS_MESSAGE_LEN] = {}, severity[80] = {};
    if (api_->burn_msgs_obtain(all, &code, text, &os_errno, severity) <= 0) return;
    if (events) events->OnLogLine(std::string(severity) + " : " + text);
  }
}

}  // namespace

// The prefix has six characters, so "stdio:" alone names no file, while "stdio:/x" does.
bool IsImageFileTarget(const std::string& target) { return target.starts_with("stdio:") && target.size() > 6; }

std::unique_ptr<CdEngine> LoadLibburnEngine(const std::vector<std::string>& targets, std::string* why) {
  auto api = cdburn::AcquireLibburn(why);
  if (!api) return nullptr;
  return std::make_unique<LibburnEngine>(std::move(api), targets);
}

}  // namespace dvr
