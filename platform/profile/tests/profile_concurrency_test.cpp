/*
 * Checks that simultaneous writers of one profile file lose none of each other's keys, first as
 * forked processes, then as threads with a reader alongside. Each writer has its own ProfileFile
 * on the shared path and its own key prefix, so a missing key means a lost update. The keys are
 * checked only after the writers have ended.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "profile/profile_file.h"
#include "temp_dir.h"

namespace dvr {
namespace {

constexpr int kKeys = 60;

void WriteKeys(const std::filesystem::path& path, const std::string& prefix) {
  ProfileFile f(path);
  for (int i = 0; i < kKeys; ++i) {
    // Abort ends a forked child by a signal, which the parent's WIFEXITED check catches; a test
    // assertion would be recorded only in the child's memory.
    if (!f.WriteInt("SetupInfo", prefix + std::to_string(i), i)) std::abort();
  }
}

TEST(ProfileConcurrency, TwoProcessesLoseNoKeys) {
  testing::TempDir dir;
  const auto path = dir.path() / "VelmarDvrSet.ini";
  std::vector<pid_t> children;
  for (const char* prefix : {"A", "B"}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      WriteKeys(path, prefix);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ProfileFile f(path);
  for (const char* prefix : {"A", "B"})
    for (int i = 0; i < kKeys; ++i)
      EXPECT_EQ(f.GetInt("SetupInfo", prefix + std::to_string(i), -1), i) << prefix << i;
}

TEST(ProfileConcurrency, ThreadsWritingAndReadingLoseNoKeys) {
  testing::TempDir dir;
  const auto path = dir.path() / "VelmarDvrSet.ini";
  std::vector<std::thread> threads;
  for (const char* prefix : {"T", "U", "V"}) threads.emplace_back(WriteKeys, path, prefix);
  // A reader meanwhile always sees a whole file.
  threads.emplace_back([&] {
    ProfileFile f(path);
    for (int i = 0; i < 100; ++i) {
      auto sec = f.GetSection("SetupInfo");
      for (const auto& [k, v] : sec) ASSERT_FALSE(v.empty()) << k;
    }
  });
  for (auto& t : threads) t.join();
  ProfileFile f(path);
  // Three prefixes of 60 keys make 180.
  EXPECT_EQ(f.GetSection("SetupInfo").size(), 3u * kKeys);
}

}  // namespace
}  // namespace dvr
