#include "bridge/registry.hpp"

#include <gtest/gtest.h>

#include <set>

#include "catalogue/catalogue.hpp"
#include "catalogue/named_types.hpp"
#include "catalogue/typescript.hpp"

// A type that refers to itself, which no type of the program does; the
// placeholder must still end its registration.
namespace quorvane::bridge::testing {
struct Tree {
  std::string label;
  std::vector<Tree> children;
};
}  // namespace quorvane::bridge::testing

template <>
struct quorvane::json::Record<quorvane::bridge::testing::Tree> {
  using T = quorvane::bridge::testing::Tree;
  static constexpr std::string_view name = "Tree";
  static constexpr auto fields =
      std::tuple{Field{"label", &T::label}, Field{"children", &T::children}};
};

template <>
struct quorvane::bridge::Described<quorvane::bridge::testing::Tree> {
  static constexpr std::string_view name = "Tree";
  static constexpr std::string_view module = "quorvane_lib::tests";
  static constexpr std::string_view doc = "";
  static constexpr SourceSite site = SourceSite::here();
};

namespace quorvane::catalogue {
using namespace bridge;
namespace {

const CommandDescriptor& find(const Registry& r, std::string_view name) {
  for (const auto& d : r.commands)
    if (d.name == name) return d;
  throw std::out_of_range(std::string(name));
}

std::vector<std::string> names(const TypeCollection& c) {
  std::vector<std::string> out;
  for (const auto* t : c.entries()) out.push_back(t->name);
  return out;
}

class RegistryTest : public ::testing::Test {
 protected:
  Registry registry_ = build_registry();
};

TEST_F(RegistryTest, PingExitAppAndClearHistory) {
  const auto& ping = find(registry_, "ping");
  EXPECT_FALSE(ping.is_async);
  EXPECT_TRUE(ping.arguments.empty());
  EXPECT_EQ(ping.result.kind, ResultKind::Kind::kValue);
  EXPECT_EQ(notation(*ping.result.value), "String");
  EXPECT_EQ(ping.doc, "");

  const auto& exit_app = find(registry_, "exit_app");
  EXPECT_TRUE(exit_app.is_async);
  EXPECT_TRUE(exit_app.arguments.empty());  // the application handle is supplied
  EXPECT_EQ(exit_app.result.kind, ResultKind::Kind::kNone);

  const auto& clear = find(registry_, "clear_history");
  EXPECT_TRUE(clear.arguments.empty());
  EXPECT_EQ(clear.result.kind, ResultKind::Kind::kFallible);
  EXPECT_EQ(notation(*clear.result.value), "unit");
  EXPECT_EQ(notation(*clear.result.error), "String");
}

TEST_F(RegistryTest, DeclaresNoTypedEventsAndNoDeprecation) {
  EXPECT_TRUE(registry_.events.empty());
  for (const auto& d : registry_.commands) EXPECT_FALSE(d.deprecation) << d.name;
}

TEST_F(RegistryTest, AsyncFlagFollowsTheMode) {
  std::set<std::string> inline_answered;
  for (const auto& d : registry_.commands)
    if (!d.is_async) inline_answered.insert(d.name);
  EXPECT_EQ(inline_answered, (std::set<std::string>{"ping", "get_username", "get_pending_update",
                                                    "postpone_update"}));
}

TEST_F(RegistryTest, CommandsWithoutAnyParameter) {
  std::set<std::string_view> none;
  for (const auto& row : command_table())
    if (row.param_count == 0) none.insert(row.name);
  EXPECT_EQ(none, (std::set<std::string_view>{"ping", "detect_shell", "get_codex_oauth_status",
                                              "delete_codex_oauth_tokens", "list_system_fonts",
                                              "get_username"}));
}

TEST_F(RegistryTest, SuppliedParametersAreNotArguments) {
  const auto& create = find(registry_, "create_session");
  ASSERT_EQ(create.arguments.size(), 7u);
  for (const auto& [name, type] : create.arguments) {
    EXPECT_NE(name, "app");
    EXPECT_NE(name, "state");
  }
  EXPECT_EQ(create.arguments[6].first, "on_event");
  EXPECT_EQ(notation(create.arguments[6].second), "channel<TerminalEvent>");

  const auto& metrics = find(registry_, "get_process_metrics");
  ASSERT_EQ(metrics.arguments.size(), 1u);
  EXPECT_EQ(metrics.arguments[0].first, "pane_ids");
}

TEST_F(RegistryTest, OnlyGetPendingUpdateHasAnOptionalPlainValue) {
  std::vector<std::string> optional_plain;
  for (const auto& d : registry_.commands)
    if (d.result.kind == ResultKind::Kind::kValue &&
        d.result.value->kind == DataType::Kind::kOptional)
      optional_plain.push_back(d.name);
  EXPECT_EQ(optional_plain, std::vector<std::string>{"get_pending_update"});
}

TEST_F(RegistryTest, TheBooleanSettersDifferOnlyInTheirNames) {
  const char* setters[] = {"set_history_enabled",
                           "set_terminal_ai_enabled",
                           "set_terminal_ai_auto_trigger",
                           "set_terminal_completer_enabled",
                           "set_terminal_completer_llm_source",
                           "set_telemetry_enabled"};
  for (const char* name : setters) {
    SCOPED_TRACE(name);
    auto d = find(registry_, name);
    d.name = "x";
    const CommandDescriptor expected{
        "x",
        true,
        {{"enabled", DataType::of(Primitive::kBool)}},
        {ResultKind::Kind::kFallible, DataType::unit(), DataType::of(Primitive::kString)},
        "",
        std::nullopt};
    EXPECT_EQ(d.arguments, expected.arguments);
    EXPECT_EQ(d.result.kind, expected.result.kind);
    EXPECT_EQ(d.result.value, expected.result.value);
    EXPECT_EQ(d.result.error, expected.result.error);
    EXPECT_EQ(d.doc, expected.doc);
    EXPECT_EQ(d.is_async, expected.is_async);
    EXPECT_FALSE(d.deprecation);
  }
}

TEST_F(RegistryTest, DocTextsAreTextsAndFiftySevenAreEmpty) {
  int empty = 0;
  for (const auto& d : registry_.commands) {
    if (d.doc.empty())
      ++empty;
    else
      EXPECT_EQ(d.doc.front(), ' ')
          << d.name;  // each line keeps the blank after the comment marker
  }
  EXPECT_EQ(empty, 57);
  // Quoted exactly, and its length as the catalogue gives it.
  EXPECT_EQ(find(registry_, "detect_shell").doc.size(), 315u);
  EXPECT_EQ(find(registry_, "start_watching").doc.size(), 219u);
}

TEST_F(RegistryTest, SixtyFiveNamedTypesEachOnceAndNoPlaceholder) {
  EXPECT_EQ(registry_.types.size(), 65u);
  EXPECT_EQ(registry_.types.placeholders(), 0u);
  const auto all = names(registry_.types);
  EXPECT_EQ(std::count(all.begin(), all.end(), "Workspace"), 1);  // the result of three commands
  EXPECT_EQ(std::is_sorted(all.begin(), all.end()), true);
  int channels = 0;
  for (const auto* t : registry_.types.entries()) {
    if (const auto* r = std::get_if<RecordShape>(&t->definition); r && !r->generics.empty()) {
      ++channels;
      ASSERT_EQ(r->fields.kind, Fields::Kind::kUnnamed);
      ASSERT_EQ(r->fields.unnamed.size(), 1u);
      EXPECT_EQ(notation(*r->fields.unnamed[0].type), "null");
    }
  }
  EXPECT_EQ(channels, 1);  // shared by create_session and chat_stream
}

TEST_F(RegistryTest, TypeIdIsTheHashOfNameModuleAndSite) {
  const NamedType* t = registry_.types.find("GitStatusInfo");
  ASSERT_NE(t, nullptr);
  const auto colon = t->site.find(':');
  ASSERT_NE(colon, std::string::npos);
  EXPECT_EQ(t->site.rfind("src/", 0), 0u) << t->site;  // relative to the source tree
  EXPECT_EQ(t->key.id,
            fnv1a64("GitStatusInfo::quorvane_lib::commands::git:" + t->site.substr(colon + 1)));
}

TEST(TypeCollection, NestedTypesEnterWithTheirOwner) {
  struct Case {
    const char* what;
    DataType (*register_it)(TypeCollection&);
    std::vector<std::string> expected;
  } cases[] = {
      {"DiffFileData",
       &reference<commands::DiffFileData>,
       {"DiffFileData", "DiffHunkData", "DiffLineData"}},
      {"DiffHunkData", &reference<commands::DiffHunkData>, {"DiffHunkData", "DiffLineData"}},
      {"RestoredState",
       &reference<commands::RestoredState>,
       {"RestoredPane", "RestoredState", "RestoredTab"}},
      {"GitStatusInfo", &reference<commands::GitStatusInfo>, {"ChangedFile", "ConflictedFile", "GitStatusInfo"}},
      {"CommandEntry", &reference<commands::CommandEntry>, {"CommandEntry", "Shell"}},
      {"AggregateMetrics",
       &reference<commands::AggregateMetrics>,
       {"AggregateMetrics", "ProcessMetrics"}},
      {"Suggestion",
       &reference<completer::Suggestion>,
       {"PriorityTier", "SuggestKind", "Suggestion"}},
      {"McpToolDefinition",
       &reference<commands::McpToolDefinition>,
       {"McpToolDefinition", "McpToolSource"}},
      {"EditorStatePayload",
       &reference<commands::EditorStatePayload>,
       {"CursorPosition", "EditorStatePayload", "UnsavedBuffer"}},
      {"channel of create_session",
       [](TypeCollection& c) { return *data_type<TypedChannel<app::TerminalEvent>>(c); },
       {"Channel", "TerminalEvent"}},
      {"a plain record", &reference<commands::PortInfo>, {"PortInfo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TypeCollection types;
    c.register_it(types);
    EXPECT_EQ(names(types), c.expected);
    EXPECT_EQ(types.placeholders(), 0u);
  }
}

TEST(TypeCollection, ASecondRegistrationChangesNothing) {
  TypeCollection types;
  const DataType first = reference<commands::DiffFileData>(types);
  const DataType second = reference<commands::DiffFileData>(types);
  EXPECT_EQ(first, second);
  EXPECT_EQ(types.size(), 3u);
}

TEST(TypeCollection, ASelfReferenceEndsAtItsPlaceholder) {
  TypeCollection types;
  const DataType ref = reference<testing::Tree>(types);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types.placeholders(), 0u);
  const auto& shape = std::get<RecordShape>(types.entries()[0]->definition);
  ASSERT_EQ(shape.fields.named.size(), 2u);
  const DataType& children = *shape.fields.named[1].second.type;
  ASSERT_EQ(children.kind, DataType::Kind::kList);
  EXPECT_EQ(children.items[0].key, ref.key);  // points at its own entry
}

TEST(TypeCollection, KeysOrderByNameBytesThenId) {
  EXPECT_LT((TypeKey{"Diff", 99}), (TypeKey{"DiffBase", 1}));  // a prefix comes first
  EXPECT_LT((TypeKey{"DiffBase", 1}), (TypeKey{"DiffBase", 2}));
  EXPECT_LT((TypeKey{"Zeta", 1}), (TypeKey{"alpha", 1}));  // byte order: upper case first
}

TEST(TypeCollection, Fnv1a64KnownValues) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(NamedTypes, ShapesTheCodecsCannotGive) {
  TypeCollection types;
  reference<completer::Suggestion>(types);
  reference<commands::SearchScope>(types);
  reference<commands::DiffBase>(types);
  reference<commands::DiffLineData>(types);
  reference<commands::PrStatusInfo>(types);

  // context_score stays in the list, without a JSON form, and last.
  const auto& suggestion = std::get<RecordShape>(types.find("Suggestion")->definition);
  ASSERT_EQ(suggestion.fields.named.size(), 10u);
  EXPECT_EQ(suggestion.fields.named.back().first, "context_score");
  EXPECT_FALSE(suggestion.fields.named.back().second.type);
  EXPECT_EQ(suggestion.fields.named[0].second.doc, " Text shown in the menu row.");
  EXPECT_EQ(suggestion.fields.named[5].second.doc, "");  // description has none

  const auto& scope = std::get<EnumShape>(types.find("SearchScope")->definition);
  EXPECT_EQ(scope.representation.kind, Representation::Kind::kInternal);
  EXPECT_EQ(scope.representation.tag, "kind");
  ASSERT_EQ(scope.variants.size(), 3u);
  EXPECT_EQ(scope.variants[0].first, "workspace");
  EXPECT_EQ(scope.variants[2].second.fields.kind, Fields::Kind::kUnit);

  const auto& base = std::get<EnumShape>(types.find("DiffBase")->definition);
  EXPECT_EQ(base.representation.kind, Representation::Kind::kExternal);
  ASSERT_EQ(base.variants.size(), 4u);
  EXPECT_EQ(base.variants[3].first, "AgainstBase");
  EXPECT_EQ(base.variants[3].second.fields.kind, Fields::Kind::kUnnamed);

  const auto& line = std::get<RecordShape>(types.find("DiffLineData")->definition);
  EXPECT_EQ(notation(*line.fields.named[0].second.type), "char");

  const auto& pr = std::get<RecordShape>(types.find("PrStatusInfo")->definition);
  EXPECT_EQ(pr.fields.named.back().first, "reviewDecision");
  EXPECT_EQ(notation(*pr.fields.named.back().second.type), "optional<String>");
}

TEST(Bindings, MethodsInCatalogueOrderAndTheThreeResultShapes) {
  const std::string ts = typescript_bindings(build_registry());
  std::size_t at = 0;
  for (const auto& row : command_table()) {
    const auto next = ts.find("    async " + camel_case(row.name) + "(", at);
    ASSERT_NE(next, std::string::npos) << row.name;
    at = next;
  }
  EXPECT_NE(ts.find("async ping(): Promise<string> {"), std::string::npos);
  EXPECT_NE(ts.find("async exitApp(): Promise<void> {"), std::string::npos);
  EXPECT_NE(ts.find("async getPendingUpdate(): Promise<UpdateInfo | null> {"), std::string::npos);
  EXPECT_NE(
      ts.find(
          "async gitGetAheadBehind(repoPath: string): Promise<Result<[number, number], string>> {"),
      std::string::npos);
  EXPECT_NE(ts.find("onEvent: Channel<ChatStreamEvent>"), std::string::npos);
  EXPECT_EQ(ts.find("context_score:"), std::string::npos);  // not part of the JSON form
  EXPECT_NE(ts.find(R"(| { type: "ShellReady" })"), std::string::npos);
  EXPECT_NE(ts.find(R"(| { kind: "workspace"; workspace_id: string })"), std::string::npos);
  EXPECT_NE(ts.find(R"(| { AgainstBase: string })"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::catalogue
