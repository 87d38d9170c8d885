#include "json/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace quorvane::json {

enum class Strategy { kSquash, kMerge, kRebase };
template <>
struct Names<Strategy> {
  static constexpr std::string_view type_name = "Strategy";
  static constexpr std::array<std::pair<Strategy, std::string_view>, 3> names{
      {{Strategy::kSquash, "Squash"}, {Strategy::kMerge, "Merge"}, {Strategy::kRebase, "Rebase"}}};
};

struct Pane {
  std::string pane_id;
  std::uint16_t cols = 0;
  std::optional<std::string> cwd;
};
template <>
struct Record<Pane> {
  static constexpr std::string_view name = "Pane";
  static constexpr auto fields = std::tuple{Field{"pane_id", &Pane::pane_id},
                                            Field{"cols", &Pane::cols}, Field{"cwd", &Pane::cwd}};
};

// A list that documents may leave out.
struct Layout {
  std::string name;
  std::vector<std::uint8_t> sizes{50, 50};
};
template <>
struct Record<Layout> {
  static constexpr std::string_view name = "Layout";
  static constexpr auto fields =
      std::tuple{Field{"name", &Layout::name}, Field{"sizes", &Layout::sizes, Absent::kDefault}};
};

namespace {

struct DecodeCase {
  const char* what;
  const char* input;
  std::function<std::string(const Value&)> run;  // "" on success, else the error text
  const char* expected_error;
};

template <class T>
std::string error_of(const Value& v) {
  auto r = decode<T>(v);
  return r ? "" : r.error().text;
}

TEST(Decode, RefusesWhatALenientReaderWouldAccept) {
  const DecodeCase cases[] = {
      {"u16 at its top", "65535", error_of<std::uint16_t>, ""},
      {"u16 one past its top", "65536", error_of<std::uint16_t>,
       "invalid value: integer `65536`, expected u16"},
      {"negative u16", "-1", error_of<std::uint16_t>, "invalid value: integer `-1`, expected u16"},
      {"fraction for an integer", "1.5", error_of<std::uint32_t>,
       "invalid type: floating point `1.5`, expected u32"},
      {"whole float for an integer", "2.0", error_of<std::uint32_t>,
       "invalid type: floating point `2.0`, expected u32"},
      {"text for a number", "\"5\"", error_of<std::uint16_t>,
       "invalid type: string \"5\", expected u16"},
      {"u8 past 255", "256", error_of<std::uint8_t>, "invalid value: integer `256`, expected u8"},
      {"i32 at its bottom", "-2147483648", error_of<std::int32_t>, ""},
      {"i32 below its bottom", "-2147483649", error_of<std::int32_t>,
       "invalid value: integer `-2147483649`, expected i32"},
      {"null for a text", "null", error_of<std::string>, "invalid type: null, expected a string"},
      {"number for a boolean", "1", error_of<bool>, "invalid type: integer `1`, expected a boolean"},
      {"text for a list", "\"ls\"", error_of<std::vector<std::uint8_t>>,
       "invalid type: string \"ls\", expected a sequence"},
      {"bad byte inside a list", "[108,115,300]", error_of<std::vector<std::uint8_t>>,
       "invalid value: integer `300`, expected u8"},
      {"lower-case variant", "\"squash\"", error_of<Strategy>,
       "unknown variant `squash`, expected one of `Squash`, `Merge`, `Rebase`"},
      {"exact variant", "\"Squash\"", error_of<Strategy>, ""},
      {"variant as a one-key object", "{\"Merge\":null}", error_of<Strategy>, ""},
      {"optional null", "null", error_of<std::optional<std::uint16_t>>, ""},
      {"optional of wrong type", "true", error_of<std::optional<std::uint16_t>>,
       "invalid type: boolean `true`, expected u16"},
      {"record missing a field", "{\"cols\":3}", error_of<Pane>, "missing field `pane_id`"},
      {"record with optional left out and unknown key", "{\"pane_id\":\"p\",\"cols\":3,\"x\":1}",
       error_of<Pane>, ""},
      // A wrong present field is reported before a missing one.
      {"record with a wrong field and a missing one", "{\"cols\":-3}", error_of<Pane>,
       "invalid value: integer `-3`, expected u16"},
      {"record as a list", "[]", error_of<Pane>, "invalid type: sequence, expected struct Pane"},
      {"pair of the wrong length", "[1,2,3]", error_of<std::pair<std::uint64_t, std::uint64_t>>,
       "invalid length 3, expected a tuple of size 2"},
      {"map of texts", "{\"A\":\"1\",\"B\":\"2\"}", error_of<std::map<std::string, std::string>>, ""},
      {"map with a non-text value", "{\"A\":1}", error_of<std::map<std::string, std::string>>,
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = parse(c.input);
    ASSERT_TRUE(v) << v.error().text;
    EXPECT_EQ(c.run(*v), c.expected_error);
  }
}

TEST(Decode, RepeatedKeyIsRefusedOnlyInRecordsReadStraightFromText) {
  struct Case {
    const char* what;
    const char* text;
    const char* read_error;  // "" when read<T> accepts it
    const char* last_pane_id;  // what parse + decode keeps
  } cases[] = {
      {"field twice", R"({"pane_id":"a","cols":1,"pane_id":"b"})", "duplicate field `pane_id`", "b"},
      {"null, then a value", R"({"pane_id":"a","cols":1,"cwd":null,"cwd":"x"})",
       "duplicate field `cwd`", "a"},
      {"unknown key twice", R"({"pane_id":"a","cols":1,"x":1,"x":2})", "", "a"},
      {"nested record", R"({"p":{"pane_id":"a","cols":1,"cols":2}})", "duplicate field `cols`",
       "a"},
      {"map key twice", R"({"p":{"pane_id":"a","cols":1},"p":{"pane_id":"b","cols":1}})", "",
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool nested = std::string_view(c.text).starts_with(R"({"p")");
    auto pane_id = [&](const auto& r) -> std::string {
      if (!r) return "error: " + r.error().text;
      if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, Pane>) return r->pane_id;
      else return r->at("p").pane_id;
    };
    auto lenient = parse(c.text);
    ASSERT_TRUE(lenient);
    const std::string kept = nested ? pane_id(decode<std::map<std::string, Pane>>(*lenient))
                                    : pane_id(decode<Pane>(*lenient));
    EXPECT_EQ(kept, c.last_pane_id);
    const std::string strict = nested ? pane_id(read<std::map<std::string, Pane>>(c.text))
                                      : pane_id(read<Pane>(c.text));
    EXPECT_EQ(strict, *c.read_error ? "error: " + std::string(c.read_error) : c.last_pane_id);
  }
  // Inside a list, and the check ends with the read.
  EXPECT_EQ(read<std::vector<Pane>>(R"([{"pane_id":"a","cols":1},{"cols":1,"cols":1}])")
                .error()
                .text,
            "duplicate field `cols`");
  EXPECT_TRUE(decode<Pane>(*parse(R"({"pane_id":"a","cols":1,"cols":2})")));
}

TEST(Decode, DefaultedFieldKeepsItsValueOnlyWhenAbsent) {
  auto absent = decode<Layout>(*parse(R"({"name":"a"})"));
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->sizes, (std::vector<std::uint8_t>{50, 50}));
  auto given = decode<Layout>(*parse(R"({"name":"a","sizes":[]})"));
  ASSERT_TRUE(given);
  EXPECT_TRUE(given->sizes.empty());
  EXPECT_EQ(error_of<Layout>(*parse(R"({"name":"a","sizes":null})")),
            "invalid type: null, expected a sequence");
  EXPECT_EQ(error_of<Layout>(*parse(R"({"sizes":[1]})")), "missing field `name`");
}

TEST(Decode, AbsentAndNullOptionalAreTheSame) {
  auto absent = decode<Pane>(*parse(R"({"pane_id":"a","cols":1})"));
  auto null = decode<Pane>(*parse(R"({"pane_id":"a","cols":1,"cwd":null})"));
  ASSERT_TRUE(absent && null);
  EXPECT_FALSE(absent->cwd);
  EXPECT_FALSE(null->cwd);
}

TEST(Encode, RecordFieldsInDeclarationOrder) {
  Pane p{"zz", 80, std::nullopt};
  EXPECT_EQ(dump(encode(p)), R"({"pane_id":"zz","cols":80,"cwd":null})");
}

TEST(Encode, FloatsInShortestFormAndNonFiniteAsNull) {
  EXPECT_EQ(dump(from_f32(0.1f)), "0.1");
  EXPECT_EQ(dump(from_f32(12.5f)), "12.5");
  EXPECT_EQ(dump(from_f32(1.0f)), "1.0");
  EXPECT_EQ(dump(from_f32(3.4028235e38f)), "3.4028235e+38");
  EXPECT_EQ(dump(from_f32(std::nanf(""))), "null");
  EXPECT_EQ(dump(from_f32(INFINITY)), "null");
  EXPECT_EQ(dump(from_f64(-INFINITY)), "null");
}

// GTK sets LC_NUMERIC from the user's locale; where it has a decimal comma
// a float written and read back kept only its whole part (0.3 became 0).
TEST(Encode, FloatsKeepTheirFractionsUnderACommaDecimalLocale) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
      << "the de_DE.UTF-8 locale is missing: scripts/setup generates it";
  struct Restore {
    std::string locale;
    ~Restore() { std::setlocale(LC_NUMERIC, locale.c_str()); }
  } restore{before};
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.3f, "0.3"},     {96.2f, "96.2"},        {12.5f, "12.5"},
      {-0.25f, "-0.25"}, {1e-7f, "1e-07"},       {3.4028235e38f, "3.4028235e+38"},
      {100.0f, "100.0"}, {1.17549435e-38f, "1.1754944e-38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = dump(from_f32(c.value));
    EXPECT_EQ(text, c.text);
    // And read back as the page's answers are, in the same locale.
    const auto read = parse(text);
    ASSERT_TRUE(read);
    const auto value = decode<float>(*read);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, c.value);
  }
}

TEST(Strings, EscapesAndInvalidUtf8) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"caf\xC3\xA9 \xE2\x9C\x93", "\"caf\xC3\xA9 \xE2\x9C\x93\""},
      {"bad\xFFtail", "\"bad\xEF\xBF\xBDtail\""},
      // A cut-off sequence is one replacement, not one per byte.
      {"cut\xE2\x9C", "\"cut\xEF\xBF\xBD\""},
      {"sur\xED\xA0\x80", "\"sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"C:\\Users\\me", R"("C:\\Users\\me")"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_string(out, c.in);
    EXPECT_EQ(out, c.out);
    // The generic writer agrees with the hand-written one.
    EXPECT_EQ(dump(Value(c.in)), c.out);
  }
}

TEST(Parse, ErrorsAreTextsWithoutTheLibraryPrefix) {
  auto r = parse("{\"a\":");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text.rfind("parse error", 0), 0u) << r.error().text;
}

std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "1") {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(Parse, DepthIsBoundedWithAClearErrorNeverACrash) {
  // 20,000 levels in 40 KB used to overflow the stack.
  const std::string deep_arrays = nested(20000);
  const std::string deep_objects = nested(20000, "{\"a\":", "}");
  const std::string deep_mixed = nested(10000, "[{\"k\":", "}]");
  for (const auto* text : {&deep_arrays, &deep_objects, &deep_mixed}) {
    EXPECT_EQ(parse(*text).error().text, kDepthError);
    EXPECT_EQ(parse_sorted(*text).error().text, kDepthError);
    EXPECT_EQ(read<Value>(*text).error().text, kDepthError);
  }
  EXPECT_TRUE(parse(nested(kMaxDepth)));
  EXPECT_EQ(parse(nested(kMaxDepth + 1)).error().text, kDepthError);
  // An empty container counts as open too.
  EXPECT_EQ(parse(nested(kMaxDepth - 1, "[", "]", "[]"))->dump().size(), 2 * kMaxDepth);
  EXPECT_EQ(parse(nested(kMaxDepth, "[", "]", "[]")).error().text, kDepthError);

  // A record read straight from text allows 127 levels, and a deep value
  // under a key the record does not know is refused the same way.
  EXPECT_TRUE(read<Value>(nested(kMaxRecordDepth)));
  EXPECT_EQ(read<Value>(nested(kMaxRecordDepth + 1)).error().text, kDepthError);
  const std::string unknown_key = R"({"pane_id":"a","cols":1,"x":)" + nested(5000) + "}";
  EXPECT_EQ(read<Pane>(unknown_key).error().text, kDepthError);
  EXPECT_EQ(parse(unknown_key).error().text, kDepthError);
}

TEST(Parse, KeepsTheDocumentAsWrittenAtHugeCounts) {
  // Many small objects in one array, a wide object, and keys given twice at
  // both sizes: the tree is what the text says, whatever its size.
  std::string many = "[";
  constexpr std::size_t kObjects = 200000;
  for (std::size_t i = 0; i < kObjects; ++i) many += i ? ",{}" : "{}";
  many += "]";
  const auto parsed = parse(many);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), kObjects);

  std::string wide = "{";
  constexpr std::size_t kKeys = 5000;
  for (std::size_t i = 0; i < kKeys; ++i) wide += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  wide += R"("k7":"again","k4999":"last","pane_id":"p","cols":3})";
  for (const auto& value : {*parse(wide), Value(*parse_sorted(wide))}) {
    ASSERT_EQ(value.size(), kKeys + 2);
    EXPECT_EQ(value.at("k7"), "again");
    EXPECT_EQ(value.at("k4999"), "last");
    EXPECT_EQ(value.at("k8"), 8);
  }
  EXPECT_EQ(parse(wide)->begin().key(), "k0") << "members keep the order they were written in";
  EXPECT_EQ(std::next(parse(wide)->begin(), 7).value(), "again") << "a repeated key keeps its first place";
  EXPECT_TRUE(read<Pane>(wide)) << "unknown keys may repeat";

  std::string repeats = "[";
  for (std::size_t i = 0; i < 50000; ++i) repeats += R"({"pane_id":"a","cols":1},)";
  repeats += R"({"pane_id":"a","cols":1,"cols":2}])";
  EXPECT_EQ(read<std::vector<Pane>>(repeats).error().text, "duplicate field `cols`");
}

TEST(Parse, AReplacedValueTakesItsRepeatsWithIt) {
  // The first "p" repeats "cols" and is then replaced by a clean record: the
  // clean one must not inherit the note, even where it reuses the storage.
  for (int i = 0; i < 50; ++i) {
    const auto r = read<std::map<std::string, Pane>>(
        R"({"p":{"pane_id":"a","cols":1,"cols":2},"p":{"pane_id":"b","cols":1}})");
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->at("p").pane_id, "b");
  }
}

TEST(Parse, SortedTreeForPeersThatWantKeysInOrder) {
  const auto sorted = parse_sorted(R"({"b":1,"a":{"d":[1,{"z":0,"y":0}],"c":null},"b":2})");
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->dump(), R"({"a":{"c":null,"d":[1,{"y":0,"z":0}]},"b":2})");
  EXPECT_EQ(parse_sorted("[1,").error().text.rfind("parse error", 0), 0u);
}

TEST(Write, InvalidUtf8IsTheWritersErrorNotAChangedValue) {
  auto good = write(Value{{"a", "caf\xC3\xA9"}});
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, "{\"a\":\"caf\xC3\xA9\"}");
  auto bad = write(Value{{"a", "ok"}, {"b", "x\xFFy"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "invalid UTF-8 byte at index 1: 0xFF");
}

TEST(Redacted, LeavesNoPieceOfTheDocumentInTheText) {
  struct Case {
    std::string error;
    std::string redacted;
  } cases[] = {
      {error_of<std::uint16_t>(Value("sk-ant-\"SECRET\\")), "invalid type: string, expected u16"},
      {error_of<std::uint16_t>(Value(-1)), "invalid value: integer, expected u16"},
      {error_of<bool>(Value(1.5)), "invalid type: floating point, expected a boolean"},
      {error_of<std::string>(Value(true)), "invalid type: boolean, expected a string"},
      {error_of<Strategy>(Value("sk-ant-`SECRET`, expected ")),
       "unknown variant, expected one of `Squash`, `Merge`, `Rebase`"},
      {parse("{\"key\": sk-ant-SECRET}").error().text,
       "parse error at line 1, column 9: syntax error while parsing value - invalid literal"},
      {read<Pane>(R"({"pane_id":"a","cols":1,"cols":2})").error().text, "duplicate field `cols`"},
      {error_of<Pane>(*parse(R"({"cols":1})")), "missing field `pane_id`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(redacted(c.error), c.redacted);
    EXPECT_EQ(redacted(c.error).find("SECRET"), std::string::npos);
  }
  // A control character inside a text: the reader quotes what it last read.
  const auto cut = parse("[\"sk-ant-SECRET\n\"]").error().text;
  ASSERT_NE(cut.find("SECRET"), std::string::npos);
  EXPECT_EQ(redacted(cut).find("SECRET"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::json
