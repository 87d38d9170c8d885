#include "commands/fonts.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "font_builder.hpp"

namespace quorvane::commands {
namespace {

using quorvane::testing::collection_file;
using quorvane::testing::face;
using quorvane::testing::FaceSpec;
using quorvane::testing::font_file;
using quorvane::testing::NameRecord;
using Names = std::vector<std::string>;

Names families(const std::vector<std::uint8_t>& bytes) { return monospaced_families(bytes); }

TEST(FontFaces, MonospaceTest) {
  EXPECT_EQ(families(font_file(face(u"Mono"))), Names{"Mono"});
  EXPECT_EQ(families(font_file(face(u"Proportional", 280, 940))), Names{});
  // Equal widths are not enough: a face whose advances are both zero is left out.
  EXPECT_EQ(families(font_file(face(u"Zero", 0, 0))), Names{});
  // Bytes that are no font at all give an empty list, not an error.
  EXPECT_EQ(families(std::vector<std::uint8_t>(200, 7)), Names{});
}

TEST(FontFaces, FamilyNameRules) {
  // Leaves the default equal advances in place, so the names alone decide the result.
  auto with = [](std::vector<NameRecord> names) {
    FaceSpec spec;
    spec.names = std::move(names);
    return families(font_file(spec));
  };
  const std::uint16_t fr = 1036, us = 1033, gb = 2057;
  // Name ID 16 wins over ID 1 even when it comes later.
  EXPECT_EQ(with({{3, 1, us, 1, u"Family"}, {3, 1, us, 16, u"Typographic"}}), Names{"Typographic"});
  EXPECT_EQ(with({{3, 1, fr, 1, u"Famille"}, {3, 1, us, 1, u"Family"}}), Names{"Family"});
  EXPECT_EQ(with({{3, 1, us, 1, u"Family"}, {3, 1, fr, 1, u"Famille"}}), Names{"Family"});
  // Only language 1033 is preferred. British English gets no favour over French, so the first
  // record wins.
  EXPECT_EQ(with({{3, 1, fr, 1, u"Famille"}, {3, 1, gb, 1, u"British"}}), Names{"Famille"});
  EXPECT_EQ(with({{3, 1, us, 1, u"  Padded\u00a0 "}}), Names{"Padded"});
  // A blank name counts as missing and the search falls back to ID 1, as it does below for a lone
  // surrogate that cannot be converted.
  EXPECT_EQ(with({{3, 1, us, 16, u"   "}, {3, 1, us, 1, u"Family"}}), Names{"Family"});
  EXPECT_EQ(with({{3, 1, us, 16, std::u16string(1, char16_t(0xD800))}, {3, 1, us, 1, u"Family"}}),
            Names{"Family"});
  EXPECT_EQ(with({{0, 3, 0, 1, u"Unicode platform"}}), Names{"Unicode platform"});
  // Macintosh records are not read, and a full name (ID 4) does not stand in for a family, so both
  // faces go unlisted.
  EXPECT_EQ(with({{1, 0, 0, 1, u"Mac Roman"}}), Names{});
  EXPECT_EQ(with({{3, 1, us, 4, u"Full name only"}}), Names{});
  EXPECT_EQ(with({{3, 1, us, 1, u"\U0001F600 Emoji"}}), Names{"\U0001F600 Emoji"});
}

TEST(FontFaces, CollectionsYieldEveryFamilyOnce) {
  const auto ttc = collection_file({face(u"One"), face(u"Two"), face(u"One")});
  EXPECT_EQ(face_count(ttc), 3u);
  EXPECT_EQ(families(ttc), (Names{"One", "Two"}));
}

TEST(FontFaces, ADamagedCollectionHeaderIsCutToWhatFits) {
  // Billions of claimed faces: the attempts are bounded and the file is
  // given up at once.
  const auto huge = collection_file({face(u"One")}, 0xFFFFFFFFu);
  // Each face needs a 4-byte offset after the 12-byte header, so the file's own size caps the
  // count.
  EXPECT_EQ(face_count(huge), (huge.size() - 12) / 4);
  EXPECT_EQ(families(huge), Names{});
  // A few faces too many: the real one is still read.
  EXPECT_EQ(families(collection_file({face(u"One")}, 5)), Names{"One"});
  // The tag is there but the file ends before the face count, so it is treated as a single face.
  const std::vector<std::uint8_t> tiny = {'t', 't', 'c', 'f', 0, 1, 0, 0};
  EXPECT_EQ(face_count(tiny), 1u);
  EXPECT_EQ(face_count(font_file(face(u"x"))), 1u);
}

TEST(FontFiles, ExtensionsIgnoreAsciiCase) {
  for (const char* yes : {"a.ttf", "a.TTF", "b.otf", "c.Ttc", "/x/y.z/font.ttf"})
    EXPECT_TRUE(is_font_file_name(yes)) << yes;
  // Only the last extension counts, and a bare "ttf" without a dot has none.
  for (const char* no : {"a.fon", "a.woff", "a.woff2", "ttf", "a.ttf.bak", "a.pcf.gz"})
    EXPECT_FALSE(is_font_file_name(no)) << no;
}

class FontFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvane-fonts-XXXXXX").string();
    // A fatal failure in SetUp keeps the test body from running without a folder.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(FontFolder, ScanMergesWorkersInByteOrderAndSkipsBadFiles) {
  std::vector<std::filesystem::path> paths = {
      write("a.ttf", font_file(face(u"alpha"))),
      write("b.ttf", font_file(face(u"Zeta"))),
      write("c.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}),
      write("d.ttc", collection_file({face(u"Beta"), face(u"Prop", 300, 900), face(u"alpha")})),
      write("e.ttf", font_file(face(u"Alpha"))),
      dir_ / "missing.ttf",
  };
  // Byte order puts capitals first, so "Alpha" and "alpha" stay separate at opposite ends. The
  // second "alpha" is merged, the proportional face is dropped, and the damaged and missing files
  // add nothing.
  const Names expected = {"Alpha", "Beta", "Zeta", "alpha"};
  // Six paths are shared by fewer and by more threads than files; the list must not depend on the
  // split.
  for (unsigned threads : {1u, 3u, 8u, 20u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(scan_font_files(paths, threads), expected);
  }
  EXPECT_EQ(scan_font_files({}, 8), Names{});
}

TEST(FontCacheTest, FirstListIsKeptAndFailuresAreNot) {
  FontCache cache;
  int scans = 0;
  auto failing = [&]() -> Result<Names> {
    ++scans;
    return fail("font scan failed: no thread");
  };
  auto r = cache.get(failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "font scan failed: no thread");
  auto empty = [&]() -> Result<Names> {
    ++scans;
    return Names{};
  };
  EXPECT_EQ(*cache.get(empty), Names{});
  auto other = [&]() -> Result<Names> {
    ++scans;
    return Names{"New"};
  };
  EXPECT_EQ(*cache.get(other), Names{});  // the empty list is cached like any other
  // The failure and the empty list each ran a scan; the third call was answered from the cache.
  EXPECT_EQ(scans, 2);
}

TEST(FontCacheTest, ConcurrentFirstCallsGetTheSameList) {
  FontCache cache;
  std::atomic<int> n{0};
  // Each run returns a different name, so equal lists mean that both callers got one stored
  // result, not two scans that happened to agree.
  auto scan = [&]() -> Result<Names> { return Names{"Scan " + std::to_string(n++)}; };
  Names a, b;
  std::thread t1([&] { a = *cache.get(scan); });
  std::thread t2([&] { b = *cache.get(scan); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
}

TEST(SystemFonts, FontconfigFindsTheInstalledMonospacedFont) {
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  if (!std::filesystem::exists(dejavu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const auto files = system_font_files();
  EXPECT_NE(std::find(files.begin(), files.end(), dejavu), files.end());
  for (const auto& f : files) EXPECT_TRUE(is_font_file_name(f)) << f;
  auto listed = list_system_fonts();
  ASSERT_TRUE(listed) << listed.error().text;
  EXPECT_NE(std::find(listed->begin(), listed->end(), "DejaVu Sans Mono"), listed->end());
  // The proportional sister face must be absent, and the search compares whole names, so "DejaVu
  // Sans Mono" does not match here.
  EXPECT_EQ(std::find(listed->begin(), listed->end(), "DejaVu Sans"), listed->end());
  EXPECT_TRUE(std::is_sorted(listed->begin(), listed->end()));
  EXPECT_EQ(*list_system_fonts(), *listed);
}

}  // namespace
}  // namespace quorvane::commands
