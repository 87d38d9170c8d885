/*
 * Tests how embedded files are found, typed and unpacked, and how a warmup prepares some of them
 * ahead. Most tests use the table generated from the fixture folder and compare its bytes with the
 * files on disk, so both must come from the same fixtures. The corrupt and index-less cases build
 * small tables by hand. The last group of checks covers which paths are picked out of an HTML
 * document.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace quorvane::shell {
AssetTable test_assets();  // generated from tests/fixtures/dist
namespace {

// The name starts with a slash, so it is added as text; joining it with the path operator would
// drop the folder, as the right side is absolute. A file that cannot be opened reads as empty.
std::string fixture(const std::string& rel) {
  const auto dist = quorvane::testing::path_from_env("QUORVANE_TEST_SHELL_FIXTURES") / "dist";
  std::ifstream in(dist.string() + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const Asset& a) { return {a.bytes.begin(), a.bytes.end()}; }

// Each row gives a request and the key that must answer it. Unknown paths are expected to return
// the index and not an error, so a page's own routes still load: /no/such/file.js gives
// /index.html.
TEST(AssetTable, RequestPathsFindTheirFile) {
  const auto table = test_assets();
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},      // path + ".html"
      {"/docs", "/docs/index.html"},  // path + "/index.html"
      {"/assets/app-Ab12Cd34.js", "/assets/app-Ab12Cd34.js"},
      {"/no/such/file.js", "/index.html"},         // everything else ends at the index
      {"/ASSETS/app-Ab12Cd34.js", "/index.html"},  // keys are exact: case counts
      {"/assets/../about.html", "/index.html"},    // no path resolution of any kind
      {"/assets//app-Ab12Cd34.js", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto asset = table.serve(c.path);
    // Stops the test before the result is used, since an error holds no asset to look into.
    ASSERT_TRUE(asset) << asset.error().text;
    EXPECT_EQ(asset->key, c.key);
    EXPECT_EQ(text(*asset), fixture(c.key));
  }
}

TEST(AssetTable, ContentTypesFollowTheKind) {
  const auto table = test_assets();
  EXPECT_EQ(table.serve("/")->content_type, "text/html");
  EXPECT_EQ(table.serve("/assets/app-Ab12Cd34.js")->content_type, "text/javascript");
  EXPECT_EQ(table.serve("/assets/app-Ab12Cd34.css")->content_type, "text/css");
  EXPECT_EQ(table.serve("/logo.svg")->content_type, "image/svg+xml");
  EXPECT_EQ(content_type_for("/a/b.woff2"), "font/woff2");
  // The dot in the folder name a.d must not be taken for an extension; the file itself has none,
  // so the generic type is expected.
  EXPECT_EQ(content_type_for("/a.d/noext"), "application/octet-stream");
}

TEST(AssetTable, CarriesTheHashOfEachScript) {
  const auto table = test_assets();
  // The size is asserted first, because the next line reads element 0.
  ASSERT_EQ(table.script_hashes().size(), 1u);
  EXPECT_EQ(table.script_hashes()[0], "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='");
}

// An entry whose bytes cannot be unpacked must give an error that names the file, and not partial
// content.
TEST(AssetTable, ACorruptValueIsAnErrorNotGarbage) {
  static const unsigned char blob[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
  static constexpr AssetEntry entries[] = {{"/index.html", 0, sizeof blob, 100}};
  const AssetTable table(entries, blob, {});
  AssetWarmup warm(table);
  // Runs once without a warmup and once with one, as both ways must report the same error. The
  // cast gives the two list elements one type, which the loop needs to deduce its list.
  for (AssetWarmup* w : {static_cast<AssetWarmup*>(nullptr), &warm}) {
    auto asset = table.serve("/", w);
    ASSERT_FALSE(asset);
    EXPECT_EQ(asset.error().text, "embedded file /index.html is corrupt");
  }
}

// A prepared file can be taken once: the first take returns the bytes, the second nothing. After
// that, serve must still deliver the same content with the used warmup passed in.
TEST(AssetWarmup, MakesTheIndexAndWhatItNamesAheadOnce) {
  const auto table = test_assets();
  AssetWarmup warm(table);
  for (const char* key : {"/index.html", "/assets/app-Ab12Cd34.js", "/assets/app-Ab12Cd34.css"}) {
    SCOPED_TRACE(key);
    auto made = warm.take(key);
    ASSERT_TRUE(made);
    EXPECT_EQ(std::string(made->begin(), made->end()), fixture(key));
    EXPECT_FALSE(warm.take(key));
    // Taken, the file is read from the table again.
    auto again = table.serve(key, &warm);
    ASSERT_TRUE(again);
    EXPECT_EQ(text(*again), fixture(key));
  }
  EXPECT_FALSE(warm.take("/logo.svg"));  // not named by the index
}

// A path counts when a src or href attribute holds a value that begins with a single slash. The
// rows also pin down that a longer attribute name ending in src or href does not match, that a
// line break or form feed may stand before the attribute, and that a value without its closing
// quote is dropped.
TEST(AssetWarmup, TakesOnlyLocalPathsTheDocumentNames) {
  struct Case {
    const char* html;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {R"(<script type="module" src="/assets/a.js"></script><link rel="stylesheet" href="/a.css">)",
       {"/assets/a.js", "/a.css"}},
      {R"(<img data-src="/x.png"><a xhref="/y">)", {}},                     // not the attribute
      {R"(<script src="//cdn.example/a.js"></script>)", {}},                // another origin
      {R"(<link href="https://example.com/a.css"><img src="x.png">)", {}},  // not a path of ours
      {R"(<script src="/--help"></script><link href="/*.css">)", {"/--help", "/*.css"}},
      {"<script\r\nsrc=\"/a.js\"></script><link\fhref=\"/a.css\">", {"/a.js", "/a.css"}},
      {R"(<script src="/unterminated)", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(local_paths_named_by(c.html), c.paths);
  }
}

// The index is the last resort for each lookup, so without it a request for "/" must fail even
// though the table holds another file.
TEST(AssetTable, WithoutAnIndexNothingIsServed) {
  static const unsigned char blob[] = {0};
  static constexpr AssetEntry entries[] = {{"/other.html", 0, 1, 0}};
  const AssetTable table(entries, blob, {});
  EXPECT_FALSE(table.serve("/"));
}

}  // namespace
}  // namespace quorvane::shell
