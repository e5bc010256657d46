// Remote search in the server core: an index list larger than the bound on
// a viewer's queued output still goes whole.
#include <filesystem>
#include <fstream>

#include "core_fixture.h"
#include "store/box_list.h"
#include "testing/temp_folder.h"

namespace dvr::server::test {
namespace {

using namespace dvr::net;
namespace fs = std::filesystem;

TEST_F(CoreTest, IndexListLargerThanTheQueueBoundGoesWhole) {
  const fs::path root = dvr::testing::NewTempFolder("server_core_store");
  fs::create_directories(root / "drives" / "C");
  DirectoryStorePaths store(root);
  const uint32_t records = uint32_t(kMaxQueuedBytes / kCatalogRecordSize) + 1000;
  std::vector<uint8_t> summary(size_t(records) * kCatalogRecordSize);
  for (size_t k = 0; k < summary.size(); ++k) summary[k] = uint8_t(k * 31 + k / 4099);
  std::ofstream(root / "drives" / "C" / "total.inx", std::ios::binary)
      .write(reinterpret_cast<const char*>(summary.data()), std::streamsize(summary.size()));
  std::vector<BoxListEntry> boxes(records, MakeBoxListEntry('D', 0));
  ASSERT_TRUE(WriteBoxList(store, boxes).ok());

  StartCore();
  core_->SetStore(&store);
  TestViewer v;
  ASSERT_EQ(LogIn(v, "admin", "1234"), NET_ACK);
  v.AskIndex(0x1);
  // The viewer reads nothing for a while: the list waits in its queue.
  for (int k = 0; k < 20; ++k) Pump();
  std::vector<uint8_t> got;
  ASSERT_TRUE(WaitFor([&] {
    for (auto& m : v.image)
      if (m.header.command == NETCMD_RECORD && m.header.sub == NETSUB_INDEX) got = std::move(m.payload);
    v.image.clear();
    return !got.empty() || v.image_closed;
  }, [&] {
    Pump();
    v.Poll();
  }, 60000));
  EXPECT_FALSE(v.image_closed);
  EXPECT_EQ(got.size(), summary.size());
  EXPECT_TRUE(got == summary);
  core_.reset();
  fs::remove_all(root);
}

}  // namespace
}  // namespace dvr::server::test
