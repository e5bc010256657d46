// The USB capture box's board class: what each operation asks of the USB
// capture library and answers, and its creation by the factory for type 13
// with the box searched once.
#include "board/portix_director.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/director_factory.h"
#include "drives/test_root.h"
#include "fakes.h"

namespace dvr::board {
namespace {

class FakePortix final : public PortixFunctions {
 public:
  std::vector<std::string> calls;
  // Answers to be given, 1 for success. The board class turns these into its own codes, where 0 is
  // often the success.
  int search = 1, detail = 1, open = 1, init = 1, signal = 1, lock = 1, colour = 1;
  uint32_t table[7] = {};
  uintptr_t window = 0;
  uint8_t stream[4] = {1, 2, 3, 4}, picture[8] = {};

  int bl_VeLTBDSearch() override { return Log("search", search); }
  int bl_VeLTBDDetailInfo(uintptr_t w) override {
    window = w;
    return Log("detail", detail);
  }
  int bl_BoardOpen() override { return Log("open", open); }
  int dw_BoardInit() override { return Log("init", init); }
  // The parameter is a plain pointer despite the 7, so the caller must supply seven words. They
  // are copied because the caller's table need not live on.
  void no_BoardTableSet(const uint32_t t[7]) override {
    std::copy(t, t + 7, table);
    Log("table", 0);
  }
  int bl_BoardStart() override { return Log("start", 1); }
  void no_BoardStop() override { Log("stop", 0); }
  void no_BoardClose() override { Log("close", 0); }
  int bl_CAMERA_SIGNAL() override { return Log("signal", signal); }
  int bl_LockWait4GetImageAddr(uint8_t** s, uint32_t* n, uint8_t** p, uint8_t* k, double* t) override {
    // The outputs are written on success alone, so after a failed lock the caller's variables keep
    // their old values.
    if (lock == 1) *s = stream, *n = 4, *p = picture, *k = 1, *t = 0.5;
    return Log("lock", lock);
  }
  void no_UnLockWait4GetImageAddr() override { Log("unlock", 0); }
  // Both arguments are bytes, so a negative setting is logged as its value modulo 256.
  int bl_Colour(uint8_t reg, uint8_t value) override {
    return Log("colour " + std::to_string(reg) + " " + std::to_string(value), colour);
  }

 private:
  int Log(const std::string& s, int r) {
    calls.push_back(s);
    return r;
  }
};

// `lib` and the two flags stand before `d` because its constructor takes a reference and pointers
// to them.
class PortixDirectorTest : public ::testing::Test {
 protected:
  FakePortix lib;
  // The search result is kept outside the board object, so whoever owns the flags can search first
  // and the board will not search again.
  bool searched = false, found = false;
  CDirectorPortix d{*FindBoardType(kTypePortix), lib, &searched, &found};
};

TEST_F(PortixDirectorTest, SearchRunsOnceAndFillsOneBoardOfTypeThirteen) {
  SearchRecord r;
  EXPECT_EQ(d.VeLTBDSearch(&r), 0u);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.type[0], kTypePortix);
  // The second search still answers 0 but is taken from the flags, so the library sees one call.
  EXPECT_EQ(d.VeLTBDSearch(&r), 0u);
  EXPECT_EQ(lib.calls, std::vector<std::string>{"search"});

  FakePortix absent;
  absent.search = 0;
  // Starts true so that the check below proves a failed search clears it.
  bool s = false, f = true;
  CDirectorPortix none(*FindBoardType(kTypePortix), absent, &s, &f);
  EXPECT_EQ(none.VeLTBDSearch(&r), 1u);
  EXPECT_FALSE(f);
  // Absence is remembered too: the answer is 1 again without another library call.
  EXPECT_EQ(none.VeLTBDSearch(&r), 1u);
  EXPECT_EQ(absent.calls.size(), 1u);
}

TEST_F(PortixDirectorTest, OperationsFollowTheLibrary) {
  DetailRecord detail;
  EXPECT_EQ(d.VeLTBDDetailInfo(0, &detail, 1, 4242), 0u);
  EXPECT_EQ(lib.window, 4242u);
  // A library answer of 0 becomes a different code per operation: 32 for details, 33 for both
  // opens, 31 for init. BoardInitEx gives 0 even now, so it does not depend on the library's init
  // answer.
  lib.detail = 0, lib.open = 0, lib.init = 0;
  EXPECT_EQ(d.VeLTBDDetailInfo(0, &detail, 1, 1), 32u);
  EXPECT_EQ(d.BoardOpen(1, 0, nullptr), 33u);
  EXPECT_EQ(d.BoardOpenEx(0, 0, 0, 0), 33u);
  EXPECT_EQ(d.BoardInit(1, 1), 31u);
  EXPECT_EQ(d.BoardInitEx(0), 0u);
  UsbBoxTable t{352, 240, 6, 30, 2, 1, 0};
  d.BoardTableSet(t);
  EXPECT_EQ(lib.table[0], 352u);
  EXPECT_EQ(lib.table[3], 30u);
  EXPECT_EQ(lib.table[5], 1u);
  EXPECT_EQ(d.BoardStart(), 1);

  uint32_t values[kMaxCameras] = {};
  // The call returns 0 although a signal was found; the answer is in `values[0]`.
  EXPECT_EQ(d.CAMERA_SIGNAL(values), 0);
  EXPECT_EQ(values[0], 1u);
  EXPECT_EQ(values[1], 0u) << "only camera 0";
  lib.signal = 0;
  values[0] = 0;
  d.CAMERA_SIGNAL(values);
  EXPECT_EQ(values[0], 0u);

  uint8_t *picture = nullptr, *stream = nullptr, key = 0;
  uint32_t length = 0;
  // The board's argument order is picture, then stream, while the library's is stream, then
  // picture. The pointer checks catch a mix-up of the two. The library's 1 becomes 0 here, and its
  // 0 becomes 1 further down.
  EXPECT_EQ(d.LockWait4GetImageAddr(0, &picture, &stream, &length, &key), 0u);
  EXPECT_EQ(stream, lib.stream);
  EXPECT_EQ(picture, lib.picture);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(key, 1);
  EXPECT_EQ(d.lastStream(), lib.stream);
  EXPECT_EQ(d.FrameStamp(0), 0.5) << "the library's time stamp of the frame";
  d.UnLockWait4GetImageAddr(0);
  lib.lock = 0;
  EXPECT_EQ(d.LockWait4GetImageAddr(0, &picture, &stream, &length, &key), 1u);

  // Camera 5 is accepted although the box has one channel, and the logged call carries no camera.
  // The register runs from 16 for brightness to 21 for hue. Values are cut to a byte: -5 gives 256
  // - 5 = 251 and -128 gives 128.
  EXPECT_EQ(d.BRIGHTNESSControl(5, -5), 1);
  d.CONTRASTControl(0, 100);
  d.SHARPNESSControl(0, 1);
  d.SATURATIONUControl(0, 2);
  d.SATURATIONVControl(0, 3);
  d.HUEControl(0, -128);
  const std::vector<std::string> colours(lib.calls.end() - 6, lib.calls.end());
  EXPECT_EQ(colours, (std::vector<std::string>{"colour 16 251", "colour 17 100", "colour 18 1", "colour 19 2",
                                               "colour 20 3", "colour 21 128"}));
  const uint32_t shares[kMaxCameras] = {};
  EXPECT_EQ(d.GetCAPTURE_TIME(0), 1);
  EXPECT_EQ(d.CAPTUREFRAME_CONTROL(0, 0), 1);
  EXPECT_EQ(d.CaptureGroupSliceCtrl(0, shares), 1);
  // Digital input and output answer 0, in contrast to the frame calls above, which report success.
  EXPECT_EQ(d.DIGITALIN_SIGNAL(values, 0, 0), 0);
  EXPECT_EQ(d.DIGITALOUT_SIGNAL(1, 0, 0), 0);
  EXPECT_EQ(d.WDOGDisable(), 1);
  EXPECT_EQ(d.WDOGEnable(5), 0);
  EXPECT_EQ(d.LiveVideoShape(0, 0, 0, 0), 0u);
  EXPECT_EQ(d.CaptureVideoTransferON(), 0u);
  // Null outputs are accepted here, and the call still answers 0.
  EXPECT_EQ(d.LockWait4GetImageAddrEx(0, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(d.TVOUT(0), 1);
  EXPECT_EQ(d.i_GetMAX_INPUT_ADC(), 1u);
  EXPECT_EQ(d.i_GetMAX_CHANNEL(), 1u);
  EXPECT_EQ(d.i_GetCHANNEL_PER_GROUP(), 8u);
  EXPECT_EQ(d.i_GetSCHEDULE_CHANNEL(), 1u);
  d.BoardStop();
  d.BoardClose();
  EXPECT_EQ(lib.calls.back(), "close");
}

// A machine whose only capture device is the USB box.
class BoxBackend final : public BoardBackend {
 public:
  // Keeps references to the test's objects, so both must outlive the backend.
  explicit BoxBackend(FakePortix& p, testing::CallLog& log) : portix_(p), dio_(log) {}
  int searches = 0;
  bool UsbBoxSearch() override {
    ++searches;
    // Uses the same fake that Portix() hands out, so searches by the backend and by the board land
    // in one call list.
    return portix_.bl_VeLTBDSearch() == 1;
  }
  // No PCI library exists on this machine, whatever the family.
  CaptureLibrary* Library(BoardClass) override { return nullptr; }
  DioPort& Dio() override { return dio_; }
  PortixFunctions* Portix() override { return &portix_; }

 private:
  FakePortix& portix_;
  testing::FakeDio dio_;
};

TEST(PortixFactoryTest, TypeThirteenGetsTheBoxClassAndNoSecondSearch) {
  dvr::testing::ScopedMachineRoot root;
  testing::CallLog log;
  FakePortix lib;
  auto backend = std::make_unique<BoxBackend>(lib, log);
  BoxBackend& b = *backend;
  ResetBoardLayerForTest(std::move(backend));
  // This first call runs the USB search, and the board's own search further down must reuse its
  // result.
  EXPECT_EQ(GetBoardType(), kTypePortix);
  DirectorRef d = CreateDirector();
  ASSERT_TRUE(d.ok());
  EXPECT_NE(dynamic_cast<CDirectorPortix*>(&*d), nullptr);
  SearchRecord r;
  EXPECT_EQ(d->VeLTBDSearch(&r), 0u);
  EXPECT_EQ(r.type[0], kTypePortix);
  EXPECT_EQ(b.searches, 1);
  EXPECT_EQ(lib.calls, std::vector<std::string>{"search"});
  // The process-wide factory would otherwise keep a backend that refers to `lib` and `log` after
  // they are gone.
  ResetBoardLayerForTest(nullptr);
}

}  // namespace
}  // namespace dvr::board
