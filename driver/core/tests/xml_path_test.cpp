// The XML path parser and writer over a table of documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/core/xml_path.h"

namespace {

// The parser insists on a declaration at the very start: a document without one gives -3, and one
// with anything before it gives -4.
constexpr const char kDecl[] = "<?xml version=\"1.0\"?>";
// The namespace that requested paths spell as ospa. A document may bind it to another prefix, such
// as x, and the paths still match.
constexpr const char kOspa[] = "http://schemas.dravix.net/ns/cmd/2008/07/common/";

// A state of 1 means found, 0 means the path does not occur, and a negative state is an error code
// for this item alone, while the parse as a whole may still return 0.
struct Want {
  std::string path;
  int32_t state;
  std::string value;  // the text at the value's place (state 1)
};

// name becomes the suffix of the test's name, so it has to be unique in the table and free of
// spaces and punctuation. items stays empty where the document itself is refused.
struct ParseCase {
  std::string name;
  std::string document;
  int32_t result;
  std::vector<Want> items;
};

// The items only point into the strings of wants, so wants has to outlive them.
std::vector<PxXmlItem> makeItems(const std::vector<Want>& wants) {
  std::vector<PxXmlItem> items(wants.size());
  for (size_t i = 0; i < wants.size(); ++i) {
    items[i].path = wants[i].path.c_str();
    items[i].path_length = static_cast<int32_t>(wants[i].path.size());
  }
  return items;
}

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, FindsValuesAtRequestedPaths) {
  const ParseCase& c = GetParam();
  std::vector<PxXmlItem> items = makeItems(c.items);
  PxXmlRecord rec{};
  rec.text = c.document.c_str();
  rec.text_length = static_cast<int32_t>(c.document.size());
  rec.items = items.data();
  rec.item_count = static_cast<int32_t>(items.size());
  ASSERT_EQ(PxXmlParse(&rec), c.result);
  for (size_t i = 0; i < c.items.size(); ++i) {
    SCOPED_TRACE(c.items[i].path);
    EXPECT_EQ(items[i].state, c.items[i].state);
    // The offset and length are compared only for a found item. They refer to the source text, so
    // the value is cut out of the document and not read from a copy.
    if (c.items[i].state == kPxItemFound) {
      EXPECT_EQ(c.document.substr(items[i].value_offset, items[i].value_length), c.items[i].value);
    }
  }
}

std::string doc(const std::string& body) { return std::string(kDecl) + body; }

// Binds x, not ospa, to the namespace, so the lookup succeeds only if prefixes are resolved
// through their declaration.
const std::string kPrefixed = doc(std::string("<cmd xmlns:x=\"") + kOspa +
                                  "\"><x:contents><x:operation>Go</x:operation></x:contents></cmd>");

// Text is trimmed of surrounding white space, while an attribute's value keeps its quotes. An
// attribute is addressed as the element's path, a space and its name; a child of an element with
// attributes is addressed through the first attribute as written, as in cmd/p k="v"/q. Two items
// with the same path take the first and the second occurrence. The empty forms differ: <a></a>
// gives -102 and <a/> gives -103, both with an overall result of 0.
INSTANTIATE_TEST_SUITE_P(
    Documents, Parse,
    ::testing::Values(
        ParseCase{"Simple", doc("<cmd><a>text</a><b> padded \r\n</b></cmd>"), 0,
                  {{"cmd/a", 1, "text"}, {"cmd/b", 1, "padded"}, {"cmd/c", 0, ""}}},
        ParseCase{"Attribute", doc("<cmd><p k=\"v\" z=\"w\"><q>1</q></p></cmd>"), 0,
                  {{"cmd/p k", 1, "\"v\""}, {"cmd/p k=\"v\"/q", 1, "1"}}},
        ParseCase{"Prefix", kPrefixed, 0, {{"cmd/ospa:contents/ospa:operation", 1, "Go"}}},
        ParseCase{"CData", doc("<cmd><a><![CDATA[x<y]]></a></cmd>"), 0, {{"cmd/a", 1, "x<y"}}},
        ParseCase{"EmptyContent", doc("<cmd><a></a></cmd>"), 0, {{"cmd/a", -102, ""}}},
        ParseCase{"EmptyElement", doc("<cmd><a/></cmd>"), 0, {{"cmd/a", -103, ""}}},
        ParseCase{"CommentAndPi", doc("<cmd><!-- c --><?pi x?><a>1</a></cmd>"), 0, {{"cmd/a", 1, "1"}}},
        ParseCase{"SecondOccurrence", doc("<cmd><a>1</a><a>2</a></cmd>"), 0,
                  {{"cmd/a", 1, "1"}, {"cmd/a", 1, "2"}}},
        ParseCase{"EndTagMismatch", doc("<cmd><a>text</b></cmd>"), -10, {}},
        ParseCase{"BadRoot", doc("<root><a>1</a></root>"), -13, {}},
        ParseCase{"NoDeclaration", "<cmd><a>1</a></cmd>", -3, {}},
        ParseCase{"DeclarationLater", "  " + doc("<cmd/>"), -4, {}},
        ParseCase{"TooShort", "<?xm", -5, {}},
        ParseCase{"Unclosed", doc("<cmd><a"), -6, {}},
        ParseCase{"TextWithoutTag", doc("<cmd><a>1"), -6, {}},
        ParseCase{"BadName", doc("<cmd><1a>x</1a></cmd>"), -7, {}},
        ParseCase{"BadAttribute", doc("<cmd><a k=\"v>x</a></cmd>"), -8, {}},
        ParseCase{"QuoteRunOn", doc("<cmd><a k=\"v\"w>x</a></cmd>"), -8, {}},
        ParseCase{"NamespaceWithoutPrefix", doc("<cmd xmlns: =\"u\"><a/></cmd>"), -14, {}},
        ParseCase{"EmptyNamespaceValue", doc("<cmd xmlns:x=\"\"><a/></cmd>"), -8, {}},
        ParseCase{"ItemWithoutPath", doc("<cmd><a>1</a></cmd>"), -9, {{"", -9, ""}}},
        ParseCase{"BangAtEnd", doc("<cmd><!>"), -5, {}},
        ParseCase{"LoneLt", doc("<cmd><"), -5, {}}),
    [](const auto& info) { return info.param.name; });

TEST(Parse, NullPathItemIsRefused) {
  std::string d = doc("<cmd><a>1</a></cmd>");
  PxXmlItem item{};
  PxXmlRecord rec{};
  rec.text = d.c_str();
  rec.text_length = static_cast<int32_t>(d.size());
  rec.items = &item;
  rec.item_count = 1;
  // A null path fails the same way as an empty one: -9 is both the result of the call and the
  // state of the item.
  EXPECT_EQ(PxXmlParse(&rec), -9);
  EXPECT_EQ(item.state, -9);
}

TEST(Parse, DeclarationLaterReportsItsOffset) {
  std::string d = "\xEF\xBB\xBF \n" + doc("<cmd/>");
  PxXmlRecord rec{};
  rec.text = d.c_str();
  rec.text_length = static_cast<int32_t>(d.size());
  EXPECT_EQ(PxXmlParse(&rec), -4);
  // The byte order mark takes 3 bytes and the space and line feed 2 more, so the declaration
  // begins at offset 5.
  EXPECT_EQ(rec.resume_offset, 5);
}

struct WriteCase {
  std::string name;
  std::string document;
  std::vector<std::pair<std::string, std::string>> replacements;
  std::string expected;
};

class Write : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Write, PutsValuesIn) {
  const WriteCase& c = GetParam();
  std::vector<PxXmlItem> items(c.replacements.size());
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].path = c.replacements[i].first.c_str();
    items[i].path_length = static_cast<int32_t>(c.replacements[i].first.size());
    items[i].replacement = c.replacements[i].second.c_str();
    items[i].replacement_length = static_cast<int32_t>(c.replacements[i].second.size());
  }
  char out[256] = {};
  PxXmlRecord rec{};
  rec.text = c.document.c_str();
  rec.text_length = static_cast<int32_t>(c.document.size());
  rec.output = out;
  // On entry this is the room in the buffer; after the call it is the length written, which is why
  // the comparison below uses it instead of looking for a terminator.
  rec.output_size = sizeof out;
  rec.items = items.data();
  rec.item_count = static_cast<int32_t>(items.size());
  ASSERT_EQ(PxXmlReplaceParameter(&rec), 0);
  EXPECT_EQ(std::string(out, rec.output_size), c.expected);
}

// Replacements may come in another order than the document's, as in the first case. An attribute's
// new value brings its own quotes. Paths are matched against the source, so q is still found under
// s="%s" although s is replaced in the same call. A path that does not occur leaves the text
// unchanged and is no error.
INSTANTIATE_TEST_SUITE_P(
    Documents, Write,
    ::testing::Values(
        WriteCase{"Value", doc("<cmd><a>old</a><b>x</b></cmd>"), {{"cmd/b", "yy"}, {"cmd/a", "n"}},
                  doc("<cmd><a>n</a><b>yy</b></cmd>")},
        WriteCase{"Attribute", doc("<cmd><p s=\"%s\"><q>%s</q></p></cmd>"),
                  {{"cmd/p s", "\"scan\""}, {"cmd/p s=\"%s\"/q", "1"}},
                  doc("<cmd><p s=\"scan\"><q>1</q></p></cmd>")},
        WriteCase{"EmptyContent", doc("<cmd><a></a></cmd>"), {{"cmd/a", "v"}}, doc("<cmd><a>v</a></cmd>")},
        WriteCase{"EmptyElement", doc("<cmd><ab/></cmd>"), {{"cmd/ab", "v"}}, doc("<cmd><ab>v</ab></cmd>")},
        WriteCase{"CData", doc("<cmd><a><![CDATA[old]]></a></cmd>"), {{"cmd/a", "new"}},
                  doc("<cmd><a><![CDATA[new]]></a></cmd>")},
        WriteCase{"NotFound", doc("<cmd><a>1</a></cmd>"), {{"cmd/z", "v"}}, doc("<cmd><a>1</a></cmd>")}),
    [](const auto& info) { return info.param.name; });

TEST(Write, EmptyElementGrowsByNameLengthPlusThree) {
  std::string d = doc("<cmd><name/></cmd>");
  PxXmlItem item{};
  item.path = "cmd/name";
  item.path_length = 8;
  item.replacement = "v";
  item.replacement_length = 1;
  char out[128];
  PxXmlRecord rec{d.c_str(), static_cast<int32_t>(d.size()), out, sizeof out, &item, 1, 0};
  ASSERT_EQ(PxXmlReplaceParameter(&rec), 0);
  // <name/> has 7 characters and <name>v</name> has 14. The slash goes, while </, the name's 4
  // characters, > and the value's single character are added: 4 + 3 = 7 more.
  EXPECT_EQ(rec.output_size, static_cast<int32_t>(d.size()) + 4 + 3);
  EXPECT_EQ(item.state, 1);
}

TEST(Write, TooSmallOutputReportsTheNeededSize) {
  std::string d = doc("<cmd><a>1</a></cmd>");
  PxXmlItem item{};
  item.path = "cmd/a";
  item.path_length = 5;
  item.replacement = "123456";
  item.replacement_length = 6;
  // The source is exactly 40 bytes, so it would fit unchanged; only the replacement makes the
  // buffer too small.
  char out[40];
  PxXmlRecord rec{d.c_str(), static_cast<int32_t>(d.size()), out, 40, &item, 1, 0};
  EXPECT_EQ(PxXmlReplaceParameter(&rec), -12);
  // Six characters replace one, so 40 + 5 = 45 bytes are needed, and the caller can allocate that
  // and try again.
  EXPECT_EQ(rec.output_size, static_cast<int32_t>(d.size()) + 5);
  // A shrinking replacement needs less than the source (computed signed).
  item = PxXmlItem{};
  item.path = "cmd/a";
  item.path_length = 5;
  item.replacement = "";
  item.replacement_length = 0;
  std::string big = doc("<cmd><a>12345678901234567890</a></cmd>");
  char out2[64];
  // The source has 59 bytes and loses its 20 digits, leaving 39. A replacement of length 0 empties
  // the element but keeps both tags.
  PxXmlRecord rec2{big.c_str(), static_cast<int32_t>(big.size()), out2, 64, &item, 1, 0};
  ASSERT_EQ(PxXmlReplaceParameter(&rec2), 0);
  EXPECT_EQ(std::string(out2, rec2.output_size), doc("<cmd><a></a></cmd>"));
}

TEST(Write, MissingBuffersAreBadArguments) {
  std::string d = doc("<cmd/>");
  PxXmlItem item{};
  PxXmlRecord rec{d.c_str(), static_cast<int32_t>(d.size()), nullptr, 0, &item, 1, 0};
  // A null output buffer and a null record both give -2, before any item matters.
  EXPECT_EQ(PxXmlWrite(&rec), -2);
  EXPECT_EQ(PxXmlParse(nullptr), -2);
}

}  // namespace
