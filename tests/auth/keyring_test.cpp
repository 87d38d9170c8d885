/*
 * Runs the keyring functions against an in-memory backend that the fixture installs before each of
 * its tests and takes out afterwards. Tests plant and inspect entries directly in that backend,
 * call the free read, write and remove functions in between, and compare both the results and the
 * captured log. Storage failures come from a callback given to set_fail, which picks the
 * operations to fail by kind, service or account. The chunk splitting and manifest parsing helpers
 * are also tested on their own, with no backend.
 */
#include "auth/keyring.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace quorvane::auth {
namespace {

// The value of a read, or a test failure naming its error.
std::optional<std::string> ok(const KeyringResult<std::optional<std::string>>& r) {
  // A failed read and an empty one both come back as nullopt, so the recorded failure is what
  // tells them apart. ADD_FAILURE is used because the fatal ASSERT macros need a function
  // returning void.
  if (!r) {
    ADD_FAILURE() << r.error().text();
    return std::nullopt;
  }
  return *r;
}

using testing::LogCapture;
using Op = MemoryBackend::Op;

// The functions under test take no backend argument, so the installed one is shared state. gtest
// builds a new fixture for each test, which gives each a fresh store and log, and TearDown must
// uninstall the store so that it does not reach the next test.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override { set_backend(mem_); }
  void TearDown() override { set_backend(nullptr); }
  std::shared_ptr<MemoryBackend> mem_ = std::make_shared<MemoryBackend>();
  LogCapture log_{"quorvane_lib::auth::keyring"};
};

TEST_F(KeyringTest, LegacyEntryMovesOnFirstRead) {
  mem_->put(kLegacyService, "provider_anthropic", "sk-legacy");
  // Nothing is stored under kService yet, so the read falls back to the legacy service, copies the
  // entry across and deletes the old one.
  auto first = read_provider_key("anthropic");
  ASSERT_TRUE(first);
  EXPECT_EQ(**first, "sk-legacy");
  EXPECT_EQ(mem_->get(kService, "provider_anthropic"), "sk-legacy");
  EXPECT_FALSE(mem_->get(kLegacyService, "provider_anthropic"));
  EXPECT_EQ(log_.count("Migrated keyring account 'provider_anthropic' from legacy service"), 1u);
  // The entry is now under kService, so this read needs no migration and the message count stays
  // at one.
  auto second = read_provider_key("anthropic");
  ASSERT_TRUE(second);
  EXPECT_EQ(**second, "sk-legacy");
  EXPECT_EQ(log_.count("Migrated keyring account"), 1u);
  EXPECT_FALSE(log_.contains("sk-legacy"));
}

TEST_F(KeyringTest, FailedCopyKeepsTheLegacyEntryReadable) {
  mem_->put(kLegacyService, "provider_anthropic", "sk-legacy");
  // Only writes to the current service fail; the callback lets legacy reads and deletions through.
  // Migration therefore has to copy before it deletes: in the opposite order, this failed write
  // would lose the only copy of the key. The read still succeeds with the legacy value.
  mem_->set_fail(
      [](Op op, std::string_view service, std::string_view) -> std::optional<KeyringError> {
        if (op == Op::kWrite && service == kService)
          return KeyringError::platform_failure("denied");
        return std::nullopt;
      });
  auto key = read_provider_key("anthropic");
  ASSERT_TRUE(key);
  EXPECT_EQ(**key, "sk-legacy");
  EXPECT_EQ(mem_->get(kLegacyService, "provider_anthropic"), "sk-legacy");
  EXPECT_FALSE(log_.contains("Migrated"));
}

TEST_F(KeyringTest, ExistsReadsAndSoMigrates) {
  mem_->put(kLegacyService, "provider_openai", "k");
  // Existence is answered by a real read, so even this query changes storage when the entry is a
  // legacy one.
  EXPECT_EQ(provider_key_exists("openai"), true);
  EXPECT_EQ(mem_->get(kService, "provider_openai"), "k");
  EXPECT_TRUE(log_.contains("Checked provider key provider_id='openai' configured=true"));
  EXPECT_EQ(provider_key_exists("none"), false);
}

TEST_F(KeyringTest, RemovalsOfMissingEntries) {
  // Removing a provider key that is not there counts as success, while removing a missing OAuth
  // token below is an error. Callers of the two functions must expect this difference.
  EXPECT_TRUE(remove_provider_key("anthropic"));
  EXPECT_TRUE(log_.contains("Deleted provider key provider_id='anthropic' from keyring"));
  auto missing = remove_oauth_token("access");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No matching entry found in secure storage");
  // Stored only under the legacy service: deleted there, still reported missing.
  mem_->put(kLegacyService, "oauth_refresh", "r");
  // The result depends on the current service alone, though the deletion covers both.
  EXPECT_FALSE(remove_oauth_token("refresh"));
  EXPECT_FALSE(mem_->get(kLegacyService, "oauth_refresh"));
  EXPECT_TRUE(remove_provider_oauth_tokens("codex"));
}

TEST_F(KeyringTest, ErrorsOtherThanNoEntryAreReturnedAndLogged) {
  mem_->set_fail([](Op, std::string_view, std::string_view) -> std::optional<KeyringError> {
    return KeyringError::no_storage_access("no bus");
  });
  // A storage failure must not look like an empty result, or the caller would take an unreachable
  // keyring for a user who is not signed in.
  auto key = read_oauth_token("access");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().text(), "Couldn't access platform secure storage: no bus");
  EXPECT_TRUE(log_.contains(
      "error quorvane_lib::auth::keyring: Failed to read OAuth token kind='access' from keyring: "
      "Couldn't access platform secure storage: no bus"));
  // Provider key removal forgives a missing entry only; other errors still come through.
  EXPECT_FALSE(remove_provider_key("anthropic"));
}

// Keeps the accounts in call order, so a comparison with the result checks the sequence of writes
// as well as their names.
std::vector<std::string> written_accounts(const MemoryBackend& mem) {
  std::vector<std::string> out;
  for (const auto& c : mem.calls())
    if (c.op == Op::kWrite) out.push_back(c.account);
  return out;
}

TEST_F(KeyringTest, LongPayloadIsChunkedAndTheOldOneStaysUntilTheNewIsWhole) {
  // 2500 bytes split into 1024 + 1024 + 452, hence three pieces and the size of 452 checked for
  // the last one.
  const std::string payload(2500, 'a');
  ASSERT_TRUE(write_provider_oauth_tokens("codex", payload));
  // The manifest is written last. Until then a reader cannot be sent to pieces that do not exist
  // yet.
  EXPECT_EQ(
      written_accounts(*mem_),
      (std::vector<std::string>{"provider_codex_oauth_chunk_0", "provider_codex_oauth_chunk_1",
                                "provider_codex_oauth_chunk_2", "provider_codex_oauth"}));
  EXPECT_EQ(mem_->get(kService, "provider_codex_oauth_chunk_2")->size(), 452u);
  EXPECT_EQ(mem_->get(kService, "provider_codex_oauth"), "chunked:3");
  EXPECT_TRUE(log_.contains("mode='chunked' bytes=2500 chunks=3"));
  // A run of 40 letters can only come from the payload, so this shows that no part of it that long
  // is logged.
  EXPECT_FALSE(log_.contains(std::string(40, 'a')));
  EXPECT_EQ(ok(read_provider_oauth_tokens("codex")), payload);

  // Refreshed tokens go to the other set of pieces; a failure before the
  // manifest switches over leaves the user signed in with the old ones.
  const std::string next(2500, 'b');
  // The second set starts at index 512, so its pieces are 512, 513 and 514. Failing on 513 stops
  // the write when one new piece is already stored but the manifest still names the old set.
  mem_->set_fail(
      [](Op op, std::string_view, std::string_view account) -> std::optional<KeyringError> {
        if (op == Op::kWrite && account == "provider_codex_oauth_chunk_513")
          return KeyringError::platform_failure("full");
        return std::nullopt;
      });
  EXPECT_FALSE(write_provider_oauth_tokens("codex", next));
  EXPECT_EQ(ok(read_provider_oauth_tokens("codex")), payload);
  mem_->set_fail(nullptr);
  ASSERT_TRUE(write_provider_oauth_tokens("codex", next));
  // The manifest reads as count, then first index: three pieces from 512. Without the suffix the
  // first index is 0.
  EXPECT_EQ(mem_->get(kService, "provider_codex_oauth"), "chunked:3@512");
  // Old pieces are deleted once the new manifest is in place.
  EXPECT_FALSE(mem_->get(kService, "provider_codex_oauth_chunk_0"));
  EXPECT_EQ(ok(read_provider_oauth_tokens("codex")), next);
  // Writes alternate between the two sets. With at most 512 pieces, one set uses indexes 0 to 511
  // and the other starts at 512, so a new payload cannot overwrite pieces still in use.
  ASSERT_TRUE(write_provider_oauth_tokens("codex", payload));  // and back to the first set
  EXPECT_EQ(mem_->get(kService, "provider_codex_oauth"), "chunked:3");
  EXPECT_EQ(ok(read_provider_oauth_tokens("codex")), payload);

  // A shorter payload replaces it whole; no stale piece survives.
  ASSERT_TRUE(write_provider_oauth_tokens("codex", "{}"));
  // One entry remains, the payload itself: it is short enough to need no manifest, and the three
  // earlier pieces are gone.
  EXPECT_EQ(mem_->size(), 1u);
  EXPECT_EQ(ok(read_provider_oauth_tokens("codex")), "{}");
}

TEST(Chunks, SplitAtWholeCharacters) {
  struct Case {
    std::string payload;
    std::vector<std::size_t> sizes;
  };
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  // A piece holds at most 1024 bytes and ends early rather than cut a character. An exact
  // multiple, 2048, gives two full pieces and no empty third.
  const Case cases[] = {
      {std::string(1025, 'x'), {1024, 1}},
      {std::string(1023, 'x') + euro, {1023, 3}},  // the character would cross the 1024-byte mark
      {std::string(2048, 'x'), {1024, 1024}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> sizes;
    for (auto piece : split_chunks(c.payload)) sizes.push_back(piece.size());
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST_F(KeyringTest, ExactlyOneKilobyteIsStoredWhole) {
  // The limit is inclusive: 1024 bytes stay in one entry, and one byte more would need two pieces.
  ASSERT_TRUE(write_provider_oauth_tokens("codex", std::string(1024, 'z')));
  EXPECT_EQ(mem_->get(kService, "provider_codex_oauth"), std::string(1024, 'z'));
  EXPECT_TRUE(log_.contains("mode='single' bytes=1024"));
}

TEST_F(KeyringTest, PayloadNeedingTooManyPiecesTouchesNothing) {
  mem_->put(kService, "provider_codex_oauth", "old");
  // 512 full pieces hold 524288 bytes, so one more byte needs a 513th.
  auto r = write_provider_oauth_tokens("codex", std::string(512 * 1024 + 1, 'a'));
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().text(),
      "Attribute provider OAuth token payload is invalid: requires 513 chunks, maximum is 512");
  // The piece count is checked before any backend call, even a read of the old manifest. The entry
  // planted with put does not appear in this list.
  EXPECT_TRUE(mem_->calls().empty());
  EXPECT_EQ(mem_->get(kService, "provider_codex_oauth"), "old");
}

TEST(Chunks, ManifestCounts) {
  // An empty count means that parsing must fail with the given reason.
  struct Case {
    std::string_view text;
    std::optional<std::size_t> count;
    std::string_view reason;
  };
  // A leading plus sign and zero are accepted. A number too large for the integer type is reported
  // as invalid, whereas 513 parses and is then refused for exceeding 512.
  const Case cases[] = {
      {"2", 2, ""},
      {"+2", 2, ""},
      {"0", 0, ""},
      {"", std::nullopt, "invalid chunk count"},
      {"+", std::nullopt, "invalid chunk count"},
      {"-1", std::nullopt, "invalid chunk count"},
      {"x", std::nullopt, "invalid chunk count"},
      {"2 ", std::nullopt, "invalid chunk count"},
      {"99999999999999999999999", std::nullopt, "invalid chunk count"},
      {"513", std::nullopt, "exceeds maximum chunk count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_chunk_count(c.text);
    if (c.count) {
      EXPECT_EQ(r, *c.count);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(),
                "Attribute provider OAuth chunk manifest is invalid: " + std::string(c.reason));
    }
  }
}

TEST(Chunks, ManifestSets) {
  using Split = std::pair<std::string_view, std::size_t>;
  EXPECT_EQ(split_chunk_base("3"), Split("3", 0));
  EXPECT_EQ(split_chunk_base("3@512"), Split("3", 512));
  // No other set: the text stays whole, and its count does not parse.
  EXPECT_EQ(split_chunk_base("3@7"), Split("3@7", 0));
  // An unknown first index thus ends as a parse error instead of a read of pieces at index 7.
  EXPECT_FALSE(parse_chunk_count(split_chunk_base("3@7").first));
}

TEST_F(KeyringTest, ReadingChunkedPayloads) {
  // chunked:0 gives the empty text; a single payload that looks like a manifest is read as one.
  mem_->put(kService, "provider_a_oauth", "chunked:0");
  EXPECT_EQ(ok(read_provider_oauth_tokens("a")), "");
  mem_->put(kService, "provider_b_oauth", "chunked:x");
  EXPECT_FALSE(read_provider_oauth_tokens("b"));
  // A missing piece is the no-entry error, not "nothing stored".
  mem_->put(kService, "provider_c_oauth", "chunked:3");
  mem_->put(kService, "provider_c_oauth_chunk_0", "p0");
  mem_->put(kService, "provider_c_oauth_chunk_2", "p2");
  // Piece 1 is absent. Joining p0 and p2 would return damaged tokens, so the whole read fails.
  auto broken = read_provider_oauth_tokens("c");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is_no_entry());
  EXPECT_TRUE(log_.contains(
      "error quorvane_lib::auth::keyring: Failed to read provider OAuth tokens provider_id='c'"));
  // Legacy pieces move one by one while they are read.
  mem_->put(kLegacyService, "provider_d_oauth", "chunked:2");
  mem_->put(kLegacyService, "provider_d_oauth_chunk_0", "ab");
  mem_->put(kLegacyService, "provider_d_oauth_chunk_1", "cd");
  EXPECT_EQ(ok(read_provider_oauth_tokens("d")), "abcd");
  EXPECT_EQ(mem_->get(kService, "provider_d_oauth_chunk_1"), "cd");
  // With no manifest at all the read succeeds and is empty, unlike the missing piece above.
  EXPECT_EQ(ok(read_provider_oauth_tokens("none")), std::nullopt);
}

TEST_F(KeyringTest, SizeLimits) {
  // 1280 ASCII characters take two bytes each in UTF-16, exactly 2560, so one more goes over.
  const std::string at_limit(1280, 'k');
  EXPECT_TRUE(write_oauth_token("access", at_limit));
  auto over = write_oauth_token("access", at_limit + "k");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(),
            "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  // A character outside the BMP takes two UTF-16 units.
  std::string wide;
  // Each character takes four bytes in UTF-16: 641 × 4 = 2564, just past 2560, although there are
  // far fewer than 1280 characters.
  for (int i = 0; i < 641; ++i) wide += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(write_oauth_token("access", wide));
  // Provider keys have their own limit, past the UTF-16 one, also when a
  // legacy entry is moved.
  const std::string key(kMaxProviderKeyBytes, 'k');
  EXPECT_TRUE(write_provider_key("p", key));
  auto long_key = write_provider_key("p", key + "k");
  ASSERT_FALSE(long_key);
  EXPECT_EQ(long_key.error().text(),
            "Attribute 'password' is longer than platform limit of 10240 chars");
  // The refused write left the earlier key as it was.
  EXPECT_EQ(mem_->get(kService, "provider_p"), key);
  // Moving this key under the UTF-16 limit would fail and leave it in the legacy service, so
  // migration has to apply the provider key limit.
  mem_->put(kLegacyService, "provider_old", key);
  EXPECT_EQ(ok(read_provider_key("old")), key);
  EXPECT_EQ(mem_->get(kService, "provider_old"), key);
  EXPECT_EQ(mem_->get(kLegacyService, "provider_old"), std::nullopt);
  // The account name is limited too: the prefix "provider_" and 600 letters make 609, above 513.
  auto user = write_provider_key(std::string(600, 'u'), "k");
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().text(), "Attribute 'user' is longer than platform limit of 513 chars");
}

TEST_F(KeyringTest, StoredTextThatIsNotUtf8) {
  // The byte 0xFF cannot occur in UTF-8, so the read reports an error instead of returning altered
  // text.
  mem_->put(kService, "oauth_access", "\xff\xfe");
  auto r = read_oauth_token("access");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Data is not UTF-8 encoded");
}

}  // namespace
}  // namespace quorvane::auth
