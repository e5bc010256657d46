// The process's factory: one board object for the selected type, none for the
// types without a board class, and the USB box searched once.
#include "board/director_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <typeinfo>

#include "board/pci_families.h"
#include "drives/test_root.h"
#include "fakes.h"

namespace dvr::board {
namespace {

using testing::CallLog;
using testing::FakeBackend;

// Tests here go through the process-wide factory, so state from one test would leak into the next.
// The destructor resets with null while `log` is still alive; the fakes hold a reference to it,
// and members are destroyed after the destructor body.
class FactoryTest : public ::testing::Test {
 protected:
  // Installs a fresh factory over fakes whose PCI search finds `types`.
  FakeBackend& Install(std::vector<uint32_t> types, uint32_t code = 0) {
    auto backend = std::make_unique<FakeBackend>(log);
    backend->torva50.search_types = std::move(types);
    // The code goes to the five libraries but the types to `torva50` alone, so a search through
    // another fake returns the code with a count of zero.
    for (auto* lib : {&backend->torva200, &backend->torva100, &backend->torva50, &backend->zar,
                      &backend->kev}) {
      lib->search_code = code;  // every prefix searches the same boards
    }
    // Taken before the move, which empties `backend`. The object keeps its address, so the
    // reference holds until the next reset.
    FakeBackend& b = *backend;
    ResetBoardLayerForTest(std::move(backend));
    return b;
  }
  ~FactoryTest() override { ResetBoardLayerForTest(nullptr); }

  dvr::testing::ScopedMachineRoot root;
  CallLog log;
};

TEST_F(FactoryTest, EachTypeGetsItsClassAndGeometryOrNoBoard) {
  struct Case {
    uint32_t type;
    const std::type_info* cls;  // nullptr: no usable board
    // In the order of `got` below. In the filled rows the first value times the third gives the 16
    // channels, as 8 x 2 for type 7.
    uint32_t geometry[6];
  } cases[] = {
      {0, &typeid(CDirectorKev8n16), {4, 16, 4, 4, 4, 0}},
      {1, &typeid(CDirectorKev8n16), {4, 16, 4, 4, 4, 0}},
      {2, &typeid(CDirectorTorva50), {2, 16, 8, 2, 8, 16}},
      {3, &typeid(CDirectorTorva100), {4, 16, 4, 4, 4, 16}},
      {4, nullptr, {}},
      {5, &typeid(CDirectorKev8n16), {4, 16, 4, 4, 4, 0}},
      {6, &typeid(CDirectorZar8n16), {1, 16, 16, 1, 16, 0}},
      {7, &typeid(CDirectorTorva200), {8, 16, 2, 8, 2, 16}},
      {8, nullptr, {}},  {9, nullptr, {}},  {10, nullptr, {}}, {11, nullptr, {}},
      {12, nullptr, {}},
      {13, nullptr, {}},  // the USB capture box has no class in this build
      {14, nullptr, {}},  {0xFFFFFFFF, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The board list is built once per factory, so without a fresh one the second row would still
    // see type 0.
    Install({c.type});
    EXPECT_EQ(GetBoardType(), c.type);
    DirectorRef ref = CreateDirector();
    if (!c.cls) {
      EXPECT_FALSE(ref.ok());
      EXPECT_NE(ref.status().message().find("no usable board"), std::string::npos);
      // A failed ref must end the process when it is used. The death test runs that in a child
      // process, so the loop goes on.
      if (c.type == 4) {
        EXPECT_DEATH((void)ref->i_GetMAX_CHANNEL(), "without a board");
      }
      continue;
    }
    ASSERT_TRUE(ref.ok()) << ref.status().message();
    EXPECT_EQ(typeid(*ref), *c.cls);
    const uint32_t got[6] = {ref->i_GetMAX_INPUT_ADC(),     ref->i_GetMAX_CHANNEL(),
                             ref->i_GetCHANNEL_PER_ADC(),   ref->i_GetADC_COUNT(),
                             ref->i_GetCHANNEL_PER_GROUP(), ref->i_GetSCHEDULE_CHANNEL()};
    EXPECT_TRUE(std::equal(got, got + 6, c.geometry));
  }
}

TEST_F(FactoryTest, OneObjectPerProcessForTheSelectedBoard) {
  FakeBackend& b = Install({2, 7});
  // Written after Install but before the first factory call, which shows that the selection is
  // read on first use. The stream is a temporary, so the file is closed by the end of the
  // statement. PCI NUMBER counts from 0: 1 picks the second board found, type 7.
  std::ofstream(root.path() / "drives/C/WINDOWS/VELMAR_FILE.ini")
      << "[VELMAR BOARD LIST]\r\n0=TORVA50\r\n1=TORVA200\r\n"
         "[SELECT VELMAR BOARD IN LIST]\r\nPCI NUMBER=1\r\n";
  DirectorRef first = CreateDirector();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(typeid(*first), typeid(CDirectorTorva200));
  EXPECT_EQ(GetPciNumber(), 1u);
  EXPECT_EQ(GetBoardType(), 7u);
  DirectorRef second = CreateDirector();
  EXPECT_EQ(&*first, &*second);
  EXPECT_EQ(std::count(log.begin(), log.end(), "search"), 1);  // the list is built once
  EXPECT_EQ(b.usb_searches, 1);
}

TEST_F(FactoryTest, NoBoardFoundGivesTypeZeroWhoseSearchReportsNone) {
  Install({}, 31);
  // Type 0 does have a board class, so creation succeeds and the missing board shows in the search
  // result alone.
  EXPECT_EQ(GetBoardType(), 0u);
  EXPECT_EQ(GetPciNumber(), 0u);
  DirectorRef ref = CreateDirector();
  ASSERT_TRUE(ref.ok());
  SearchRecord r;
  EXPECT_EQ(ref->VeLTBDSearch(&r), 31u);  // the device manager shows "BOARD NOT FOUND"
}

TEST_F(FactoryTest, UsbBoxPresentWinsOverPciBoardsAndIsSearchedOnce) {
  FakeBackend& b = Install({3, 3});
  b.usb_present = true;
  EXPECT_EQ(GetPciNumber(), 0u);
  EXPECT_EQ(GetBoardType(), 13u);
  // FakeBackend does not override Portix(), and type 13 then gets no object.
  EXPECT_FALSE(CreateDirector().ok());
  EXPECT_EQ(b.usb_searches, 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "search"), 0);
  EXPECT_TRUE(GetDirectorFactory().UsbBoxSearched());
  EXPECT_TRUE(GetDirectorFactory().UsbBoxFound());
}

TEST_F(FactoryTest, ResetReadsTheMachineRootAnew) {
  Install({6});
  EXPECT_EQ(GetBoardType(), 6u);
  dvr::testing::ScopedMachineRoot other;
  Install({7});
  EXPECT_EQ(GetBoardType(), 7u);
  EXPECT_TRUE(std::filesystem::exists(other.path() / "drives/C/WINDOWS/VELMAR_FILE.ini"));
}

}  // namespace
}  // namespace dvr::board
