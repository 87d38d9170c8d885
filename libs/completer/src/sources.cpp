/*
 * Turns specs, environment names, aliases, scripts and image names into Candidate rows. Each
 * builder goes through make, which gives display and value the same text and falls back to the
 * default tier with context score 0. Spec rows are tagged by the root spec's name, however deep
 * the level they come from. Nothing here filters by typed text, sorts or drops duplicates, so rows
 * leave in input order.
 */
#include "completer/sources.hpp"

#include <array>

namespace quorvane::completer {
namespace {

// Scripts and images share this value, so context score alone cannot rank one of them above
// another.
constexpr std::int64_t kProjectContextScore = 400;

Candidate make(std::string text, std::optional<std::string> description, SourceTag source,
               SuggestKind kind, PriorityTier tier = PriorityTier::kDefault,
               std::int64_t context_score = 0) {
  Candidate c;
  // Copy before the move below; the other order would read a moved-from string.
  c.value = text;
  c.display = std::move(text);
  c.description = std::move(description);
  c.source = source;
  c.context_score = context_score;
  c.tier = tier;
  c.kind = kind;
  return c;
}

// Matches exactly, case included. Entries are tried in order, so an earlier entry's alias wins
// over a later entry's name. The result points into level and is valid only while that vector is
// unchanged.
const Subcommand* find_subcommand(const std::vector<Subcommand>& level, std::string_view word) {
  for (const auto& sub : level) {
    if (sub.name == word) return &sub;
    for (const auto& alias : sub.aliases)
      if (alias == word) return &sub;
  }
  return nullptr;
}

}  // namespace

// The path must start after the command word, because its first word is looked up among the
// top-level subcommands. The walk stops at the first word that matches nothing: {"checkout",
// "main"} stays at checkout if that has no "main". The returned pointers refer into spec, which
// must outlive them.
SpecLevel walk_subcommands(const Spec& spec, std::span<const std::string> path) {
  SpecLevel level{&spec.options, &spec.subcommands, &spec.arg_generators};
  for (const auto& word : path) {
    if (level.subcommands->empty()) break;
    const Subcommand* hit = find_subcommand(*level.subcommands, word);
    if (!hit) break;
    level = SpecLevel{&hit->options, &hit->subcommands, &hit->arg_generators};
  }
  return level;
}

namespace sources::spec {

SourceTag source_tag(std::string_view command) {
  static constexpr std::array<std::pair<std::string_view, SourceTag>, 9> kTags{{
      {"git", SourceTag("spec:git")},
      {"npm", SourceTag("spec:npm")},
      {"bun", SourceTag("spec:bun")},
      {"pnpm", SourceTag("spec:pnpm")},
      {"yarn", SourceTag("spec:yarn")},
      {"make", SourceTag("spec:make")},
      {"cargo", SourceTag("spec:cargo")},
      {"docker", SourceTag("spec:docker")},
      {"kubectl", SourceTag("spec:kubectl")},
  }};
  for (const auto& [name, tag] : kTags)
    if (name == command) return tag;
  // Commands without a tag of their own share the general one.
  return kSourceSpec;
}

std::vector<Candidate> subcommand_candidates(const Spec& spec) {
  const SourceTag tag = source_tag(spec.name);
  std::vector<Candidate> out;
  for (const auto& sub : spec.subcommands) {
    out.push_back(make(sub.name, sub.description, tag, SuggestKind::kSubcommand));
    for (const auto& alias : sub.aliases) {
      // An alias "co" of "checkout" described as "Switch" reads "alias for checkout — Switch";
      // without a description the dash is left out too.
      std::string description = "alias for " + sub.name;
      if (sub.description) description += " \u2014 " + *sub.description;
      out.push_back(make(alias, std::move(description), tag, SuggestKind::kSubcommand));
    }
  }
  return out;
}

std::vector<Candidate> option_candidates(const Spec& spec, std::span<const std::string> path) {
  const SourceTag tag = source_tag(spec.name);
  std::vector<Candidate> out;
  // The SpecLevel is a temporary, but its options pointer refers into spec, so the loop's range
  // stays alive. Each spelling gets its own row: "-a" and "--all" become two with the same
  // description.
  for (const auto& option : *walk_subcommands(spec, path).options)
    for (const auto& name : option.names)
      out.push_back(make(name, option.description, tag, SuggestKind::kFlag));
  return out;
}

}  // namespace sources::spec

namespace sources::env {
// Names come without the dollar sign: "HOME" gives "$HOME" as both display and value.
std::vector<Candidate> candidates(std::span<const std::string> names) {
  std::vector<Candidate> out;
  out.reserve(names.size());
  for (const auto& name : names)
    out.push_back(make("$" + name, std::nullopt, kSourceEnv, SuggestKind::kEnvVar));
  return out;
}
}  // namespace sources::env

namespace sources::alias {
std::vector<Candidate> candidates(std::span<const std::pair<std::string, std::string>> aliases) {
  std::vector<Candidate> out;
  out.reserve(aliases.size());
  for (const auto& [name, expansion] : aliases)
    out.push_back(make(name, expansion, kSourceAlias, SuggestKind::kAlias));
  return out;
}
}  // namespace sources::alias

namespace sources::project {
// The caller picks the kind, since a script can stand where a subcommand or an argument is
// expected.
std::vector<Candidate> script_candidates(
    std::span<const std::pair<std::string, std::string>> scripts, SuggestKind kind) {
  std::vector<Candidate> out;
  out.reserve(scripts.size());
  for (const auto& [name, command] : scripts)
    out.push_back(make(name, command, kSourcePackageScript, kind, PriorityTier::kContext,
                       kProjectContextScore));
  return out;
}
}  // namespace sources::project

namespace sources::runtime {
std::vector<Candidate> docker_image_candidates(std::span<const std::string> facts) {
  std::vector<Candidate> out;
  out.reserve(facts.size());
  for (const auto& image : facts)
    out.push_back(make(image, std::nullopt, kSourceDockerImages, SuggestKind::kArgument,
                       PriorityTier::kContext, kProjectContextScore));
  return out;
}
}  // namespace sources::runtime

}  // namespace quorvane::completer
