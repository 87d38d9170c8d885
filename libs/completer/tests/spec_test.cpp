/*
 * Checks that read_spec turns JSON text into a Spec or refuses it with a definite message, and
 * that SpecRegistry finds specs by name. The refusal cases run through error_of(), which reduces a
 * result to its error text. The messages are compared whole, so rewording one in the reader breaks
 * a case here.
 */
#include "completer/spec.hpp"

#include <gtest/gtest.h>

namespace quorvane::completer {
namespace {

// Returns an empty text on success, so an empty result means that the spec was accepted.
std::string error_of(std::string_view text) {
  auto r = read_spec(text);
  return r ? "" : r.error().text;
}

TEST(ReadSpec, FullDocument) {
  // Two lenient cases sit in this text: a null description reads as absent, and the unknown member
  // "extra" is skipped even though it holds the key "name" twice. A repeated key in a known object
  // is refused, as the Refusals test shows.
  auto spec = read_spec(R"({
    "name": "git", "description": null, "extra": {"name": 1, "name": 2},
    "options": [{"names": ["-C"], "takes_argument": true}],
    "subcommands": [{"name": "checkout", "aliases": ["co"], "description": "Switch",
                     "arg_generators": ["git-branches"],
                     "subcommands": [{"name": "deep"}]},
                    {"name": "status"}],
    "arg_generators_in_subcommand_slot": true})");
  ASSERT_TRUE(spec) << spec.error().text;
  EXPECT_EQ(spec->name, "git");
  EXPECT_FALSE(spec->description);
  ASSERT_EQ(spec->options.size(), 1u);
  EXPECT_TRUE(spec->options[0].takes_argument);
  ASSERT_EQ(spec->subcommands.size(), 2u);
  EXPECT_EQ(spec->subcommands[0].aliases, std::vector<std::string>{"co"});
  EXPECT_EQ(spec->subcommands[0].subcommands[0].name, "deep");
  EXPECT_TRUE(spec->arg_generators_in_subcommand_slot);
  // Only a name: everything else empty.
  EXPECT_EQ(spec->subcommands[1], Subcommand{.name = "status"});
}

TEST(ReadSpec, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"description": "x"})", "missing field `name`"},
      {R"({"name": "g", "subcommands": [{"name": "a", "options": [{"description": "d"}]}]})",
       "missing field `names`"},
      {R"({"name": "g", "options": [], "options": []})", "duplicate field `options`"},
      {R"({"name": "g", "subcommands": [{"name": "a", "name": "b"}]})", "duplicate field `name`"},
      {R"({"name": "g", "options": [{"names": ["-a"], "takes_argument": "true"}]})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"name": "g", "options": null})", "invalid type: null, expected a sequence"},
      {R"({"name": "g"} x)", ""},  // trailing text: a parse error of the reader
      {R"([])", "invalid type: sequence, expected struct Spec"},
  };
  for (const auto& [text, expected] : cases) {
    const auto error = error_of(text);
    // An empty expected text stands for "some error, wording not fixed"; the test looks at its
    // first character, which is then the terminating zero.
    if (*expected)
      EXPECT_EQ(error, expected) << text;
    else
      EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(SpecRegistry, LastInsertWinsAndLookupIsExact) {
  SpecRegistry registry;
  EXPECT_TRUE(registry.empty());
  registry.insert(Spec{.name = "git", .description = "first"});
  // The second insert replaces the first rather than adding an entry, so the size stays 1 and
  // "second" is found.
  registry.insert(Spec{.name = "git", .description = "second"});
  ASSERT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.find("git")->description, "second");
  EXPECT_EQ(registry.find("Git"), nullptr);
  // A copied registry must answer lookups from its own contents.
  const SpecRegistry copy = registry;
  EXPECT_EQ(copy.find("git")->description, "second");
}

}  // namespace
}  // namespace quorvane::completer
