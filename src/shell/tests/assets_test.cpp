#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "test_env.hpp"

namespace quorvane::shell {
AssetTable test_assets();  // generated from tests/fixtures/dist
namespace {

std::string fixture(const std::string& rel) {
  const auto dist = quorvane::testing::path_from_env("QUORVANE_TEST_SHELL_FIXTURES") / "dist";
  std::ifstream in(dist.string() + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const Asset& a) { return {a.bytes.begin(), a.bytes.end()}; }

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
  EXPECT_EQ(content_type_for("/a.d/noext"), "application/octet-stream");
}

TEST(AssetTable, CarriesTheHashOfEachScript) {
  const auto table = test_assets();
  ASSERT_EQ(table.script_hashes().size(), 1u);
  EXPECT_EQ(table.script_hashes()[0], "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='");
}

TEST(AssetTable, ACorruptValueIsAnErrorNotGarbage) {
  static const unsigned char blob[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
  static constexpr AssetEntry entries[] = {{"/index.html", 0, sizeof blob, 100}};
  const AssetTable table(entries, blob, {});
  auto asset = table.serve("/");
  ASSERT_FALSE(asset);
  EXPECT_EQ(asset.error().text, "embedded file /index.html is corrupt");
}

TEST(AssetTable, WithoutAnIndexNothingIsServed) {
  static const unsigned char blob[] = {0};
  static constexpr AssetEntry entries[] = {{"/other.html", 0, 1, 0}};
  const AssetTable table(entries, blob, {});
  EXPECT_FALSE(table.serve("/"));
}

}  // namespace
}  // namespace quorvane::shell
