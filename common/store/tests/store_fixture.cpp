/*
 * Gives the store tests a throwaway folder tree that plays the drives, a ring state kept in a
 * file, and a host that records what the store reports. A test normally calls Prepare to make
 * boxes, then Init, which reads the ring state and the box list back from disk, so a second Init
 * acts as a restart. Entries and IndexHead read the index files directly, so what they show is
 * what reached the disk and not what the store holds in memory.
 */
#include "store_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "base/atomic_file.h"
#include "store/box_list.h"

namespace dvr::testing {

namespace fs = std::filesystem;

TempRoot::TempRoot() {
  std::string tmpl = (fs::temp_directory_path() / "dvr-store-XXXXXX").string();
  root_ = ::mkdtemp(tmpl.data());
  ::setenv("DVR_ROOT", root_.c_str(), 1);
  for (char d : {'C', 'D'}) fs::create_directories(Drive(d));
}

TempRoot::~TempRoot() {
  // The error code overloads keep a failed clean-up from throwing out of the destructor.
  std::error_code ec;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

Status FileRingState::Save(const ImageboxInfo& info) {
  // A forced failure leaves the file and the saves counter untouched; the counter goes up only
  // after a successful write.
  if (fail) return Status::Error("settings file is read-only");
  if (Status s = WriteFileAtomic(file_, &info, sizeof info); !s) return s;
  ++saves;
  return Status::Ok();
}

ImageboxInfo FileRingState::Load() const {
  ImageboxInfo info{};
  std::vector<uint8_t> bytes = ReadFileBytes(file_);
  // A missing file or one of another size yields zeros, which means a ring without boxes.
  if (bytes.size() == sizeof info) std::memcpy(&info, bytes.data(), sizeof info);
  return info;
}

void RecordingHost::OnBoxOpened(uint32_t box, const uint8_t (&audio)[kStoreCameras]) {
  opened.push_back(box);
  std::memcpy(headAudio, audio, sizeof headAudio);
  // Answers from within the callback: each camera marked present gets the number from the box head
  // reported straight back to the store.
  if (store)
    for (int k = 0; k < kStoreCameras; ++k)
      if (presentMask[k]) store->SetAudioFileNumber(k, audio[k], true);
}

void RecordingHost::CollectAudioFileNumbers(uint8_t (&numbers)[kStoreCameras]) {
  std::memcpy(numbers, reported, sizeof numbers);
}

bool RecordingHost::Logged(std::string_view part) const {
  for (const auto& e : events)
    if (e.find(part) != std::string::npos) return true;
  return false;
}

std::vector<DriveDesc> TwoDrives(uint64_t free_bytes) {
  return {{'C', DriveType::Fixed, 100ull << 30, free_bytes}, {'D', DriveType::Fixed, 100ull << 30, free_bytes}};
}

std::vector<uint8_t> ReadFileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFileBytes(const fs::path& p, const std::vector<uint8_t>& bytes, size_t offset) {
  // Without O_TRUNC the rest of the file stays, so a test can patch a few bytes inside a box.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << p;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

FrameToStore MakeFrame(std::vector<uint8_t>& storage, uint32_t seq, size_t picture_bytes, uint8_t camera) {
  storage.assign(picture_bytes, static_cast<uint8_t>(seq * 7 + 1));
  // The number in the first four bytes lets a test recognise the frame when it reads the box.
  if (picture_bytes >= 4) std::memcpy(storage.data(), &seq, 4);
  FrameToStore f;
  f.camera = camera;
  f.events = 0x01;
  f.width = 352;
  f.height = 240;
  f.codecKind = 1;
  f.frameRate = 15;
  std::snprintf(f.title, sizeof f.title, "CAM%02d", camera + 1);
  // The frame only views storage, so the caller must keep it unchanged until the frame is stored.
  f.picture = storage;
  return f;
}

StoreTest::StoreTest()
    : paths(root.path()), ring(root.path() / "ringstate.bin"), store(paths, ring, clock, host) {
  host.store = &store;
}

void StoreTest::Prepare(std::vector<uint32_t> per_drive, BoxGeometry g) {
  geometry = g;
  CFileMaker maker(paths, ring, g);
  ASSERT_TRUE(maker.Load(ring.Load(), TwoDrives()).ok());
  // Drives left out of the list get 0 new boxes.
  per_drive.resize(maker.rows().size());
  Status s = maker.MakeBoxes(per_drive);
  ASSERT_TRUE(s.ok()) << s.message();
}

StoreSetup StoreTest::Setup() const {
  StoreSetup setup;
  setup.info = ring.Load();
  setup.geometry = geometry;
  Status s = ReadBoxList(paths, &setup.boxList);
  // An unreadable list is accepted only while the ring counts no boxes.
  EXPECT_TRUE(s.ok() || setup.info.boxCount == 0) << s.message();
  return setup;
}

Status StoreTest::Init() { return store.InitStore(Setup()); }

std::vector<IdxEntry> StoreTest::Entries(BoxListEntry box) {
  std::vector<uint8_t> bytes = ReadFileBytes(Map(NamesOfBox(box).index));
  // Returns the whole table, unused entries included; IndexHead gives the number in use.
  std::vector<IdxEntry> out((bytes.size() - kBoxHeaderSize) / kIdxEntrySize);
  std::memcpy(out.data(), bytes.data() + kBoxHeaderSize, out.size() * kIdxEntrySize);
  return out;
}

BoxFileHeader StoreTest::IndexHead(BoxListEntry box) {
  std::vector<uint8_t> bytes = ReadFileBytes(Map(NamesOfBox(box).index));
  BoxFileHeader h{};
  std::memcpy(&h, bytes.data(), sizeof h);
  return h;
}

}  // namespace dvr::testing
