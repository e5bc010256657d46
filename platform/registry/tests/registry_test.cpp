/*
 * Runs the registry calls against a registry.ini under a ScopedMachineRoot, first through the
 * setters and then on text placed by hand, to cover values the setters would not write.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "drives/test_root.h"
#include "registry/registry.h"

namespace dvr {
namespace {

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Setup";

TEST(Registry, DwordsAndStringsRoundTrip) {
  testing::ScopedMachineRoot root;
  EXPECT_FALSE(RegistryGetDword(kKey, "Channel"));
  ASSERT_TRUE(RegistrySetDword(kKey, "Channel", 16));
  ASSERT_TRUE(RegistrySetDword(kKey, "Big", 0xFFFFFFFFu));
  ASSERT_TRUE(RegistrySetString(kKey, "Name", "a=b c"));
  // Key path and value name both match without regard to case.
  EXPECT_EQ(RegistryGetDword("hkey_local_machine\\software\\velmar\\setup", "channel"), 16u);
  EXPECT_EQ(RegistryGetDword(kKey, "Big"), 0xFFFFFFFFu);
  EXPECT_EQ(RegistryGetString(kKey, "Name"), "a=b c");
  // A value of the other type does not read.
  EXPECT_FALSE(RegistryGetString(kKey, "Channel"));
  EXPECT_FALSE(RegistryGetDword(kKey, "Name"));
  ASSERT_TRUE(RegistryDeleteValue(kKey, "Channel"));
  EXPECT_FALSE(RegistryGetDword(kKey, "Channel"));
  // A line break would split the stored line, so the write must fail.
  EXPECT_FALSE(RegistrySetString(kKey, "Bad", "line\nbreak"));
}

TEST(Registry, MalformedDwordsDoNotRead) {
  testing::ScopedMachineRoot root;
  std::ofstream(root.path() / "registry.ini")
      << "[K]\nA=dword:\nB=dword:123456789\nC=dword:zz\nD=16\nE=dword:0000000A\n";
  // In turn: no digits, nine digits, letters that are not hex, and no type prefix.
  for (const char* v : {"A", "B", "C", "D"}) EXPECT_FALSE(RegistryGetDword("K", v)) << v;
  // Upper-case digits read as well, though the setter writes lower case.
  EXPECT_EQ(RegistryGetDword("K", "E"), 10u);
}

}  // namespace
}  // namespace dvr
