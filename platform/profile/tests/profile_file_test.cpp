/*
 * Pins down the profile file format and the edits made to it, on disk and in the text form of
 * structures. Tests work on files in their own TempDir: they write through ProfileFile or place
 * raw bytes with WriteFile, then read back through ProfileFile or ReadFile. Buffers for reads that
 * must fail are filled with a marker byte first, to show that a refusal leaves the caller's record
 * alone. The last test holds the structure text against a separate Python implementation.
 */
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "profile/profile_file.h"
#include "temp_dir.h"

namespace dvr {
namespace {

// Binary mode keeps CR LF as stored, so the layout tests compare the real bytes.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The unnamed stream closes at the end of the statement, so the bytes are in the file before the
// next step reads it.
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(ProfileStruct, EncodesHandMadeVector) {
  const uint8_t rec[] = {0x01, 0xAB, 0xFF, 0x00, 0x7E};
  // sum = 0x01 + 0xAB + 0xFF + 0x7E = 0x229 -> 0x29
  EXPECT_EQ(EncodeProfileStruct(rec, sizeof rec), "01ABFF007E29");
  // With no bytes only the checksum is left, and the sum of nothing is 00.
  EXPECT_EQ(EncodeProfileStruct(rec, 0), "00");
}

TEST(ProfileStruct, RejectsBadTextAndLeavesRecord) {
  const uint8_t rec[] = {0x01, 0xAB, 0xFF, 0x00, 0x7E};
  const std::string good = EncodeProfileStruct(rec, sizeof rec);
  // The good text has 12 digits, 2 * (5 + 1), so asking for 4 or 6 bytes fails on length: those
  // would need 10 or 14 digits. The bad checksum differs from the right 29 by one.
  struct Case {
    const char* what;
    std::string text;
    size_t size;
  } cases[] = {
      {"shorter size", good, 4},
      {"longer size", good, 6},
      {"bad checksum", "01ABFF007E28", 5},
      {"non-hex digit", "01ABFG007E29", 5},
      {"empty", "", 5},
      {"odd length", "01ABFF007E2", 5},
  };
  for (const auto& c : cases) {
    // The buffer is larger than the biggest size asked for, so a stray write within or just past
    // the record would show as a lost 0x5A.
    std::array<uint8_t, 8> out;
    out.fill(0x5A);
    EXPECT_FALSE(DecodeProfileStruct(c.text, out.data(), c.size)) << c.what;
    for (uint8_t b : out) ASSERT_EQ(b, 0x5A) << c.what;
  }
  std::array<uint8_t, 5> out{};
  ASSERT_TRUE(DecodeProfileStruct("01abff007e29", out.data(), out.size()));  // lower case read too
  EXPECT_EQ(0, std::memcmp(out.data(), rec, sizeof rec));
}

TEST(ProfileFile, WritesWindowsLayoutByteForByte) {
  testing::TempDir dir;
  ProfileFile f(dir.path() / "VelmarDvrSet.ini");
  const uint8_t rec[] = {0x10, 0x20};
  ASSERT_TRUE(f.WriteInt("SetupInfo", "AutoExcute", 1));
  ASSERT_TRUE(f.WriteStruct("SetupInfo", "CommonInfo", rec, sizeof rec));
  ASSERT_TRUE(f.WriteString("Other", "Name", "a b"));
  // CommonInfo ends in its checksum: 0x10 + 0x20 = 0x30, hence 102030. Sections and keys stand in
  // the order in which they were first written.
  EXPECT_EQ(ReadFile(f.path()),
            "[SetupInfo]\r\nAutoExcute=1\r\nCommonInfo=102030\r\n[Other]\r\nName=a b\r\n");
  struct stat st {};
  ASSERT_EQ(0, ::stat(f.path().c_str(), &st));
  // Only the owner may read or write the new file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProfileFile, ReadsAndEditsForeignFileKeepingEverythingElse) {
  testing::TempDir dir;
  ProfileFile f(dir.path() / "x.ini");
  // LF line ends, lower-case names, blanks around the equals sign and a quoted value: none of it
  // is what ProfileFile writes itself, yet all of it must read.
  WriteFile(f.path(),
            "; comment\n[setupinfo]\nautoexcute = 2 \nName=\"quoted\"\n\n[MAIN_AUDIOCH01]\nLiveVolume=50\n");
  EXPECT_EQ(f.GetInt("SetupInfo", "AutoExcute", -1), 2);
  EXPECT_EQ(f.GetString("SETUPINFO", "name"), "quoted");
  EXPECT_FALSE(f.GetString("SetupInfo", "Missing"));
  EXPECT_FALSE(f.GetString("NoSection", "Name"));

  ASSERT_TRUE(f.WriteInt("SETUPINFO", "AUTOEXCUTE", 0));  // spelling in the file kept
  ASSERT_TRUE(f.WriteString("setupinfo", "New", "v"));   // inside the section, before the blank line
  ASSERT_TRUE(f.DeleteKey("SetupInfo", "Name"));
  // The rewrite gives CR LF to untouched lines as well, and the edited line loses its blanks
  // around the equals sign. The comment, the blank line and the other section stay where they
  // were.
  EXPECT_EQ(ReadFile(f.path()),
            "; comment\r\n[setupinfo]\r\nautoexcute=0\r\nNew=v\r\n\r\n[MAIN_AUDIOCH01]\r\nLiveVolume=50\r\n");
}

TEST(ProfileFile, IntegerParsingRules) {
  testing::TempDir dir;
  ProfileFile f(dir.path() / "x.ini");
  WriteFile(f.path(),
            "[S]\nplain=42\nneg=-7\nlead=12abc\ntext=abc\nempty=\nspace=  9\nplus=+3\nwrap=4294967295\n");
  // Leading digits count and the rest is dropped, so 12abc gives 12, while text without a leading
  // number gives 0. The default of 77 is for an empty value or a missing key. 4294967295 is 2^32 -
  // 1 and wraps to -1 in 32 bits.
  struct Case {
    const char* key;
    int expected;
  } cases[] = {{"plain", 42}, {"neg", -7},  {"lead", 12}, {"text", 0},  {"empty", 77},
               {"space", 9},  {"plus", 3},  {"wrap", -1}, {"none", 77}};
  for (const auto& c : cases) EXPECT_EQ(f.GetInt("S", c.key, 77), c.expected) << c.key;
  // A missing file reads like a missing key and gives the default.
  EXPECT_EQ(ProfileFile(dir.path() / "absent.ini").GetInt("S", "plain", -1), -1);
}

TEST(ProfileFile, StructReadFailuresLeaveRecord) {
  testing::TempDir dir;
  ProfileFile f(dir.path() / "x.ini");
  std::vector<uint8_t> rec(35);
  for (size_t i = 0; i < rec.size(); ++i) rec[i] = uint8_t(i * 7);
  ASSERT_TRUE(f.WriteStruct("SetupInfo", "CommonInfo", rec.data(), rec.size()));
  std::string text = *f.GetString("SetupInfo", "CommonInfo");
  // Changes the last checksum digit to another valid hex digit, so that length and digits still
  // pass and only the checksum can fail.
  text.back() = text.back() == '0' ? '1' : '0';
  ASSERT_TRUE(f.WriteString("SetupInfo", "Broken", text));

  // One byte more than the record, so that the request for 36 bytes has room and the final
  // comparison covers that byte too.
  std::vector<uint8_t> out(36, 0xEE);
  // The file holds 35 bytes; one more and one less are both refused, as a structure reads only at
  // its exact size.
  EXPECT_FALSE(f.GetStruct("SetupInfo", "CommonInfo", out.data(), 36));
  EXPECT_FALSE(f.GetStruct("SetupInfo", "CommonInfo", out.data(), 34));
  EXPECT_FALSE(f.GetStruct("SetupInfo", "Broken", out.data(), 35));
  EXPECT_FALSE(f.GetStruct("SetupInfo", "Missing", out.data(), 35));
  EXPECT_EQ(out, std::vector<uint8_t>(36, 0xEE));
  ASSERT_TRUE(f.GetStruct("setupinfo", "commoninfo", out.data(), 35));
  EXPECT_TRUE(std::equal(rec.begin(), rec.end(), out.begin()));
}

// A merged structure takes only the bytes this program changed, over the
// structure the file holds at the write; one it holds at another size, or
// damaged, or not at all is written whole.
TEST(ProfileFile, MergedStructKeepsWhatOthersWrote) {
  testing::TempDir dir;
  ProfileFile f(dir.path() / "x.ini");
  // Comparing before with now marks byte 1 as this program's change. The other program changed
  // bytes 0 and 3, so a correct merge is {9, 20, 3, 8}: 20 from here, 9 and 8 from the file.
  const std::vector<uint8_t> before{1, 2, 3, 4};
  std::vector<uint8_t> now = before;
  now[1] = 20;
  const std::vector<uint8_t> other{9, 2, 3, 8};  // written meanwhile by another program
  struct Case {
    const char* what;
    std::function<void()> held;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"held", [&] { ASSERT_TRUE(f.WriteStruct("S", "R", other.data(), other.size())); }, {9, 20, 3, 8}},
      {"another size", [&] { ASSERT_TRUE(f.WriteStruct("S", "R", other.data(), 3)); }, now},
      {"damaged", [&] { ASSERT_TRUE(f.WriteString("S", "R", "0102")); }, now},
      {"missing", [&] { ASSERT_TRUE(f.DeleteKey("S", "R")); }, now},
  };
  for (const Case& c : cases) {
    c.held();
    ProfileFile::Batch b;
    // Takes the new bytes first and the old ones second; swapped, the merge would put the old
    // value 2 back into byte 1.
    b.MergeStruct("S", "R", now.data(), before.data(), now.size());
    ASSERT_TRUE(f.Apply(b)) << c.what;
    std::vector<uint8_t> out(4);
    ASSERT_TRUE(f.GetStruct("S", "R", out.data(), out.size())) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
  }

  // A last step sees the structure as merged and derives a key from it,
  // under the same lock.
  ASSERT_TRUE(f.WriteStruct("S", "R", other.data(), other.size()));
  ProfileFile::Batch b;
  b.MergeStruct("S", "R", now.data(), before.data(), now.size());
  // Reads through the pending state, not through f, since the merged structure is not yet what a
  // read of the file would give.
  b.Then([](ProfileFile::Pending& held) {
    std::vector<uint8_t> r(4);
    ASSERT_TRUE(held.GetStruct("S", "R", r.data(), r.size()));
    // The unnamed vector lives until the end of the whole statement, so its data pointer stays
    // valid during the call.
    held.SetStruct("S", "Sum", std::vector<uint8_t>{uint8_t(r[0] + r[1] + r[2] + r[3])}.data(), 1);
  });
  ASSERT_TRUE(f.Apply(b));
  std::vector<uint8_t> out(4), sum(1);
  ASSERT_TRUE(f.GetStruct("S", "R", out.data(), out.size()));
  EXPECT_EQ(out, (std::vector<uint8_t>{9, 20, 3, 8}));
  ASSERT_TRUE(f.GetStruct("S", "Sum", sum.data(), sum.size()));
  // 9 + 20 + 3 + 8 = 40; the unmerged structures would give 22 or 30 instead.
  EXPECT_EQ(sum[0], 40);
}

// A crash between a write's temporary file and its rename leaves
// "<name>.tmpXXXXXX" beside the file: the next write of that file removes
// it, and nothing else.
TEST(ProfileFile, TheNextWriteRemovesTheTemporaryFileACrashLeft) {
  testing::TempDir dir;
  const std::filesystem::path at = dir.path();
  ProfileFile f(at / "x.ini");
  // Written before the leftovers are placed, so that the second write is the one that meets them.
  ASSERT_TRUE(f.WriteString("S", "k", "v"));
  struct Entry {
    const char* name;
    bool removed;
  } entries[] = {
      {"x.ini.tmpAb12Cd", true},     {"x.ini.tmpZZZZZZ", true},
      {"x.ini.tmpAb12C", false},     {"x.ini.tmpAb12Cde", false},  // not six letters
      {"x.ini.tmp.copy1", false},    {"x.ini.tmpAb12Cd.keep", false},
      {"y.ini.tmpAb12Cd", false},    {"xx.ini.tmpAb12Cd", false},  // another file's
      {"x.ini.lock", false},
  };
  for (const Entry& e : entries) WriteFile(at / e.name, "left");
  // Only regular files: a link of that name and a folder stay, as does what the link names.
  WriteFile(at / "elsewhere", "kept");
  // LINK01 and DIR001 have the six characters of a real leftover, so only the file type can spare
  // these two.
  std::filesystem::create_symlink(at / "elsewhere", at / "x.ini.tmpLINK01");
  std::filesystem::create_directory(at / "x.ini.tmpDIR001");
  const std::string before = ReadFile(f.path());
  ASSERT_TRUE(f.WriteString("S", "k", "w"));
  for (const Entry& e : entries) EXPECT_EQ(std::filesystem::exists(at / e.name), !e.removed) << e.name;
  EXPECT_TRUE(std::filesystem::is_symlink(at / "x.ini.tmpLINK01"));
  EXPECT_EQ(ReadFile(at / "elsewhere"), "kept");
  EXPECT_TRUE(std::filesystem::is_directory(at / "x.ini.tmpDIR001"));
  EXPECT_EQ(f.GetString("S", "k"), "w");
  // Shows that the write went through, so the entries were not spared by a write that did nothing.
  EXPECT_NE(ReadFile(f.path()), before);
}

TEST(ProfileFile, LongLinesRoundTrip) {
  testing::TempDir dir;
  ProfileFile f(dir.path() / "x.ini");
  // The value takes 2 * (10848 + 1) = 21698 digits on a single line. The keys on either side would
  // show a line that was cut or split.
  std::vector<uint8_t> cams(10848);
  // The cast keeps the low eight bits; as 31 is odd, the pattern runs through 256 different values
  // before it repeats, so shifted data would not match.
  for (size_t i = 0; i < cams.size(); ++i) cams[i] = uint8_t(i * 31 + 5);
  ASSERT_TRUE(f.WriteString("SetupInfo", "Before", "1"));
  ASSERT_TRUE(f.WriteStruct("SetupInfo", "CameraInfo", cams.data(), cams.size()));
  ASSERT_TRUE(f.WriteString("SetupInfo", "After", "2"));
  EXPECT_EQ(f.GetString("SetupInfo", "CameraInfo")->size(), 2u * (10848 + 1));
  std::vector<uint8_t> out(cams.size());
  ASSERT_TRUE(f.GetStruct("SetupInfo", "CameraInfo", out.data(), out.size()));
  EXPECT_EQ(out, cams);
  EXPECT_EQ(f.GetString("SetupInfo", "After"), "2");
}

TEST(ProfileFile, RefusesLineBreaksAndKeepsFile) {
  testing::TempDir dir;
  ProfileFile f(dir.path() / "x.ini");
  ASSERT_TRUE(f.WriteString("S", "k", "v"));
  const std::string before = ReadFile(f.path());
  // Three texts that would change the file's structure: a value that adds a section, a key holding
  // the equals sign and a section name that closes its header early.
  EXPECT_FALSE(f.WriteString("S", "k", "v\r\n[Injected]\r\nx=1"));
  EXPECT_FALSE(f.WriteString("S", "a=b", "v"));
  EXPECT_FALSE(f.WriteString("S]x", "k", "v"));
  EXPECT_EQ(ReadFile(f.path()), before);
}

TEST(ProfileFile, ReportsUnwritableFolder) {
  ProfileFile f("/nonexistent-dvr-folder/x.ini");
  Status s = f.WriteString("S", "k", "v");
  EXPECT_FALSE(s);
  // The message must name the file, so that a user can tell which path failed.
  EXPECT_NE(s.message().find("/nonexistent-dvr-folder/x.ini"), std::string::npos);
}

// A second, independent writer and reader of the format.
TEST(ProfileFile, MatchesIndependentScript) {
  testing::TempDir dir;
  const auto theirs = dir.path() / "theirs.ini";
  const auto ours = dir.path() / "ours.ini";
  // The script writes its own file, then checks ours. A failed assert ends Python with a non-zero
  // status, which the test sees as the result of the command.
  const std::string script = R"PY(
import sys
def enc(b):
    return ''.join('%02X' % x for x in b) + '%02X' % (sum(b) & 0xFF)
def dec(t, n):
    if len(t) != 2 * (n + 1): return None
    b = bytes.fromhex(t)
    return b[:n] if (sum(b[:n]) & 0xFF) == b[n] else None
rec = bytes(range(250, 256)) + bytes(range(0, 20))
with open(sys.argv[1], 'wb') as f:
    f.write(b'[SetupInfo]\r\nEtcInfo=' + enc(rec).encode() + b'\r\n')
data = open(sys.argv[2], 'rb').read().decode()
lines = data.split('\r\n')
assert lines[0] == '[SetupInfo]', lines
k, v = lines[1].split('=', 1)
assert k == 'EtcInfo'
assert dec(v, 26) == rec, v
print('ok')
)PY";
  const auto script_path = dir.path() / "fmt.py";
  WriteFile(script_path, script);

  std::vector<uint8_t> rec;
  // These 26 bytes equal the script's rec. They add up to 1515 + 190 = 1705, or 0x6A9, so both
  // sides must cut the checksum to A9.
  for (int i = 250; i < 256; ++i) rec.push_back(uint8_t(i));
  for (int i = 0; i < 20; ++i) rec.push_back(uint8_t(i));
  // Has to come before the script runs, as the script opens this file.
  ProfileFile(ours).WriteStruct("SetupInfo", "EtcInfo", rec.data(), rec.size());

  const std::string cmd = "python3 '" + script_path.string() + "' '" + theirs.string() + "' '" +
                          ours.string() + "' > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<uint8_t> out(rec.size());
  ASSERT_TRUE(ProfileFile(theirs).GetStruct("SetupInfo", "EtcInfo", out.data(), out.size()));
  EXPECT_EQ(out, rec);
}

}  // namespace
}  // namespace dvr
