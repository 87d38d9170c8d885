/*
 * Reads JSON text into a table from generator names to providers: a file parse, a git query or a
 * subprocess call. read_generator_table parses the text, noting repeated keys, and hands each
 * entry to read_provider, which reads the tag, refuses repeats of the fields it knows and then
 * decodes those fields; the first error ends the whole read. The built-in table goes through the
 * same path once and is then kept. load_builtin_specs is separate: it fills a registry from a list
 * of documents and passes over those that can't be read.
 */
#include <algorithm>
#include <initializer_list>

#include "commands/suggest_generators.hpp"
#include "json/json.hpp"

namespace quorvane::commands {
namespace {

using json::Value;

// A known key given twice in this object.
Result<void> refuse_repeats(const Value& object, std::initializer_list<std::string_view> known) {
  // A null result means there is nothing to refuse. Repeats of a key outside the known list pass,
  // so {"type":"lines","x":1,"x":2} is accepted while a second "type" is an error.
  if (const auto* repeats = json::detail::repeated_keys(object))
    for (const auto& key : *repeats)
      if (std::find(known.begin(), known.end(), key) != known.end())
        return tl::unexpected(json::duplicate_field(key));
  return {};
}

// Looks the key up and decodes its value as T. Only an absent key counts as missing: a null or a
// value of the wrong kind goes on to decode, which decides the outcome.
template <class T>
Result<T> required(const Value& object, std::string_view key) {
  const auto it = object.find(std::string(key));
  if (it == object.end()) return tl::unexpected(json::missing_field(key));
  return json::decode<T>(*it);
}

// Reads the field that selects the variant. The object check comes first, so once this succeeds
// callers can look up further fields in the same value without checking its kind again.
Result<std::string> tag_of(const Value& object, std::string_view tag) {
  if (!object.is_object())
    return tl::unexpected(json::invalid_type(object, "internally tagged enum"));
  return required<std::string>(object, tag);
}

// Picks the parser by its "type" tag and fills only the fields that type uses. Unknown fields are
// ignored.
Result<Parser> read_parser(const Value& v) {
  auto type = tag_of(v, "type");
  if (!type) return tl::unexpected(type.error());
  Parser p;
  if (*type == "lines" || *type == "make_targets" || *type == "file_path") {
    if (auto ok = refuse_repeats(v, {"type"}); !ok) return tl::unexpected(ok.error());
    p.type = *type == "lines"          ? Parser::Type::kLines
             : *type == "make_targets" ? Parser::Type::kMakeTargets
                                       : Parser::Type::kFilePath;
    return p;
  }
  if (*type == "json_keys" || *type == "yaml_keys") {
    // Repeats are refused before the fields are read, so a duplicate is reported ahead of a
    // missing field. In a regex parser with two "group" keys and no "pattern", the error names
    // "group".
    if (auto ok = refuse_repeats(v, {"type", "pointer"}); !ok) return tl::unexpected(ok.error());
    auto pointer = required<std::string>(v, "pointer");
    if (!pointer) return tl::unexpected(pointer.error());
    p.type = *type == "json_keys" ? Parser::Type::kJsonKeys : Parser::Type::kYamlKeys;
    // The pointer text is kept as written, with no check of its form. The built-in table uses
    // "/scripts" for JSON and plain "services" for YAML.
    p.pointer = std::move(*pointer);
    return p;
  }
  if (*type == "regex") {
    if (auto ok = refuse_repeats(v, {"type", "pattern", "group"}); !ok)
      return tl::unexpected(ok.error());
    // The pattern is only stored, not compiled, so a malformed expression isn't noticed at this
    // point.
    auto pattern = required<std::string>(v, "pattern");
    if (!pattern) return tl::unexpected(pattern.error());
    auto group = required<std::uint64_t>(v, "group");
    if (!group) return tl::unexpected(group.error());
    p.type = Parser::Type::kRegex;
    p.pattern = std::move(*pattern);
    p.group = *group;
    return p;
  }
  // This list goes into the error, so a new parser type has to be added both here and in a branch
  // above.
  return tl::unexpected(json::unknown_variant(
      *type, {"lines", "json_keys", "yaml_keys", "regex", "make_targets", "file_path"}));
}

Result<ProviderKind> read_provider(const Value& v) {
  auto kind = tag_of(v, "kind");
  if (!kind) return tl::unexpected(kind.error());
  if (*kind == "file_parse") {
    if (auto ok = refuse_repeats(v, {"kind", "files", "parser"}); !ok)
      return tl::unexpected(ok.error());
    auto files = required<std::vector<std::string>>(v, "files");
    if (!files) return tl::unexpected(files.error());
    // The parser is a nested tagged object, not a plain value, so it is found by hand and passed
    // to read_parser instead of going through required.
    const auto it = v.find("parser");
    if (it == v.end()) return tl::unexpected(json::missing_field("parser"));
    auto parser = read_parser(*it);
    if (!parser) return tl::unexpected(parser.error());
    return FileParseProvider{std::move(*files), std::move(*parser)};
  }
  if (*kind == "git") {
    if (auto ok = refuse_repeats(v, {"kind", "query"}); !ok) return tl::unexpected(ok.error());
    auto query = required<std::string>(v, "query");
    if (!query) return tl::unexpected(query.error());
    // Maps the stored names to queries. The names appear again in the error below, and the two
    // lists have to change together.
    static constexpr std::pair<std::string_view, GitQuery> kQueries[] = {
        {"branches", GitQuery::kBranches},
        {"tags", GitQuery::kTags},
        {"remotes", GitQuery::kRemotes},
        {"modified_files", GitQuery::kModifiedFiles},
        {"unstaged_files", GitQuery::kUnstagedFiles}};
    for (const auto& [name, q] : kQueries)
      if (*query == name) return GitProvider{q};
    return tl::unexpected(json::unknown_variant(
        *query, {"branches", "tags", "remotes", "modified_files", "unstaged_files"}));
  }
  if (*kind == "subprocess") {
    if (auto ok = refuse_repeats(v, {"kind", "argv", "requires", "parse"}); !ok)
      return tl::unexpected(ok.error());
    auto argv = required<std::vector<std::string>>(v, "argv");
    if (!argv) return tl::unexpected(argv.error());
    // The tool name comes from its own field and isn't derived from argv. The built-in docker
    // entries give "docker" in both places.
    auto tool = required<std::string>(v, "requires");
    if (!tool) return tl::unexpected(tool.error());
    const auto it = v.find("parse");
    if (it == v.end()) return tl::unexpected(json::missing_field("parse"));
    auto mode = tag_of(*it, "type");
    if (!mode) return tl::unexpected(mode.error());
    // "lines" is the only mode accepted, so it is checked and then dropped: SubprocessProvider
    // carries just argv and the tool. A second mode would need a field to hold it.
    if (*mode != "lines") return tl::unexpected(json::unknown_variant(*mode, {"lines"}));
    if (auto ok = refuse_repeats(*it, {"type"}); !ok) return tl::unexpected(ok.error());
    return SubprocessProvider{std::move(*argv), std::move(*tool)};
  }
  return tl::unexpected(json::unknown_variant(*kind, {"file_parse", "git", "subprocess"}));
}

// One line per generator, as the table is stored.
constexpr std::string_view kBuiltinTable =
    "{\r\n"
    R"(  "package-scripts": { "kind": "file_parse", "files": ["package.json"], "parser": { "type": "json_keys", "pointer": "/scripts" } },)"
    "\r\n"
    R"(  "compose-services": { "kind": "file_parse", "files": ["docker-compose.yml", "docker-compose.yaml", "compose.yml", "compose.yaml"], "parser": { "type": "yaml_keys", "pointer": "services" } },)"
    "\r\n"
    R"(  "dockerfiles": { "kind": "file_parse", "files": ["Dockerfile", "Dockerfile.*", "*.Dockerfile"], "parser": { "type": "file_path" } },)"
    "\r\n"
    R"(  "make-targets": { "kind": "file_parse", "files": ["Makefile", "makefile", "GNUmakefile"], "parser": { "type": "make_targets" } },)"
    "\r\n"
    R"(  "git-branches": { "kind": "git", "query": "branches" },)"
    "\r\n"
    R"(  "git-tags": { "kind": "git", "query": "tags" },)"
    "\r\n"
    R"(  "git-remotes": { "kind": "git", "query": "remotes" },)"
    "\r\n"
    R"(  "git-modified-files": { "kind": "git", "query": "modified_files" },)"
    "\r\n"
    R"(  "git-unstaged-files": { "kind": "git", "query": "unstaged_files" },)"
    "\r\n"
    R"(  "docker-images": { "kind": "subprocess", "requires": "docker", "argv": ["docker", "images", "--format", "{{.Repository}}:{{.Tag}}"], "parse": { "type": "lines" } },)"
    "\r\n"
    R"(  "docker-containers": { "kind": "subprocess", "requires": "docker", "argv": ["docker", "ps", "--format", "{{.Names}}"], "parse": { "type": "lines" } },)"
    "\r\n"
    R"(  "docker-containers-all": { "kind": "subprocess", "requires": "docker", "argv": ["docker", "ps", "-a", "--format", "{{.Names}}"], "parse": { "type": "lines" } })"
    "\r\n"
    "}\r\n";

}  // namespace

// All or nothing: one entry that can't be read fails the whole table, and the caller gets that
// entry's error instead of the entries read so far.
Result<GeneratorTable> read_generator_table(std::string_view text) {
  // Declared ahead of scope, which is built from it, so that it is destroyed after scope.
  json::detail::Repeats repeats;
  auto doc = json::detail::parse_noting_repeats(text, repeats);
  if (!doc) return tl::unexpected(doc.error());
  if (!doc->is_object()) return tl::unexpected(json::invalid_type(*doc, "a map"));
  // Has to be in place before the first read_provider call and stay until the last, since
  // refuse_repeats is given only the object and not the notes taken while parsing.
  const json::detail::RefuseRepeats scope(repeats);
  // The tree keeps the last value of a repeated generator name, which is
  // the one that should win.
  GeneratorTable table;
  for (const auto& [name, value] : doc->items()) {
    auto provider = read_provider(value);
    if (!provider) return tl::unexpected(provider.error());
    table.insert_or_assign(name, std::move(*provider));
  }
  return table;
}

// The view points at a string constant, so it stays valid for the whole run.
std::string_view builtin_generator_table() { return kBuiltinTable; }

const GeneratorTable& default_providers() {
  // Built on the first call, and the language makes that initialization safe across threads. If
  // the built-in text fails to read, the error is dropped and the table is empty, so a slip in
  // kBuiltinTable shows up as no generators at all.
  static const GeneratorTable table = [] {
    auto read = read_generator_table(kBuiltinTable);
    return read ? std::move(*read) : GeneratorTable{};
  }();
  return table;
}

// Returns how many documents were read and handed to the registry. With three documents of which
// one can't be read, the answer is 2; two documents sharing a name still count as two.
std::size_t load_builtin_specs(
    completer::SpecRegistry& registry,
    std::span<const std::pair<std::string_view, std::string_view>> table) {
  std::size_t inserted = 0;
  // The registry keys each document by the "name" field inside it.
  for (const auto& entry : table) {
    auto spec = completer::read_spec(entry.second);
    if (!spec) continue;
    registry.insert(std::move(*spec));
    ++inserted;
  }
  return inserted;
}

}  // namespace quorvane::commands
