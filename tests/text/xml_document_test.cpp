/*
 * Pins down how XmlDocument loads markup into an XmlTree and answers path queries. Loading numbers
 * elements in the order they close and links each one to its parent and children. It moves CDATA
 * sections into a side list behind a generated marker, and reads the bytes as GBK unless the input
 * declares UTF-8 or the force flag is set. GetText, GetAttribute, ChildCount and RootName resolve
 * slash-separated paths of names, @n positions and @#id jumps through path_to_id, and a miss gives
 * empty text, false or nullopt. A failed Load leaves an empty document, and copies are
 * independent.
 */
#include "text/xml_document.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::text {
namespace {

// This declaration makes Load read the bytes as UTF-8.
constexpr std::string_view kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// --- Loading: what each input gives back ----------------------------------------

struct PathText {
  // A query path, and the text GetText should give for it.
  std::string path;
  std::string text;
};

struct LoadCase {
  const char* name;
  std::string input;
  std::vector<PathText> expected;
  // Passed as Load's third argument, which keeps a < inside a quoted attribute value from
  // splitting the tag.
  bool quote_aware = false;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// A name picks the first child of that name, @n the nth child, and @#n node id n. Text after a
// child element is lost, blank text becomes empty, and a CDATA section replaces the whole text.
// Entities stay unexpanded. With two top-level elements, the last one closed becomes the root, and
// the earlier one is reachable only by id. In <r><a>1</a>, r never closes, so a becomes the root.
const LoadCase kLoadCases[] = {
    {"SiblingsByNameAndPosition",
     "<a><b>x</b><b>y</b></a>",
     {{"a/b", "x"}, {"a/@2", "y"}, {"@1/@2", "y"}, {"a/@3", ""}, {"@#1", "x"}, {"@#2", "y"}}},
    {"TextAfterAChildIsLost", "<a>one<b/>two</a>", {{"a", "one"}, {"a/b", ""}}},
    {"BlankTextBecomesEmpty", "<a>  \r\n  <b>1</b></a>", {{"a", ""}, {"a/b", "1"}}},
    {"TextKeepsItsSpaces", "<a> x </a>", {{"a", " x "}}},
    {"CdataKeepsAngleBrackets", "<t><![CDATA[x<y]]></t>", {{"t", "x<y"}}},
    {"CdataReplacesTheWholeText", "<t>p<![CDATA[q]]>r</t>", {{"t", "q"}}},
    {"EmptyCdata", "<t><![CDATA[]]></t>", {{"t", ""}}},
    {"SeveralCdataSectionsInOrder",
     "<r><a><![CDATA[1]]></a><b><![CDATA[<i>2</i>]]></b></r>",
     {{"r/a", "1"}, {"r/b", "<i>2</i>"}}},
    {"EntitiesStayAsWritten", "<t>a &amp; b &lt;i&gt;</t>", {{"t", "a &amp; b &lt;i&gt;"}}},
    {"DeclarationCommentDoctypeSkipped",
     "<?xml version=\"1.0\"?>\r\n<!DOCTYPE a>\r\n<!-- note -->\r\n<a>1</a>\r\n",
     {{"a", "1"}}},
    {"SpacedEndTag", "<a><b>1</b ></ a>", {{"a/b", "1"}}},
    {"TwoTopLevelElementsLastClosedIsRoot",
     "<x>1</x><y>2</y>",
     {{"y", "2"}, {"@1", "2"}, {"x", ""}, {"@#1", "1"}}},
    {"UnclosedOuterElementIsDropped", "<r><a>1</a>", {{"a", "1"}, {"r", ""}}},
    {"FirstSegmentAt2Misses", "<a><b>1</b></a>", {{"@2", ""}, {"@1/@1", "1"}}},
    {"QuoteAwareSplitKeepsLessThanInValue", "<a x=\"1<2\">t</a>", {{"a", "t"}}, true},
    {"ChineseNamesAndTextUtf8",
     std::string(kUtf8Declaration) + "<根><标题>宝贝</标题></根>",
     {{"根/标题", "宝贝"}}},
};

class XmlLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(XmlLoad, GivesTheExpectedTexts) {
  XmlDocument doc;
  // The second argument forces UTF-8 and is off for every case here.
  ASSERT_TRUE(doc.Load(GetParam().input, false, GetParam().quote_aware));
  for (const auto& [path, text] : GetParam().expected) {
    EXPECT_EQ(doc.GetText(path), text) << "path " << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, XmlLoad, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ids count from 1 in closing order, parent 0 marks the root, and nodes() holds id n at index n -
// 1.
TEST(XmlLoadIds, FollowCompletionOrderAndLinkParents) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<a><b>x</b><c><d/></c></a>"));
  const XmlTree& tree = doc.tree();
  ASSERT_EQ(tree.node_count(), 4);
  // d completes inside c before c itself, so: b=1, d=2, c=3, a=4.
  ASSERT_EQ(tree.nodes()[0].name, "b");
  EXPECT_EQ(tree.nodes()[0].parent, 4);
  EXPECT_EQ(tree.nodes()[1].name, "d");
  EXPECT_EQ(tree.nodes()[1].parent, 3);
  EXPECT_EQ(tree.nodes()[2].name, "c");
  EXPECT_EQ(tree.nodes()[2].parent, 4);
  EXPECT_EQ(tree.nodes()[3].name, "a");
  EXPECT_EQ(tree.nodes()[3].parent, 0);
  EXPECT_EQ(tree.root(), 4);
  EXPECT_EQ(tree.nodes()[3].children, (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(tree.nodes()[2].children, (std::vector<std::int32_t>{2}));
  // Each stored node also carries its own id.
  for (std::int32_t id = 1; id <= 4; ++id) EXPECT_EQ(tree.nodes()[id - 1].id, id);
  // Only direct children count: b and c, not d.
  EXPECT_EQ(doc.ChildCount("a"), 2);
}

// --- Tags and attributes ----------------------------------------------------------

struct AttributeCase {
  const char* name;
  std::string input;
  std::string element;
  std::vector<XmlAttribute> attributes;
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

// Blanks around = are dropped, and spaces around = inside quotes are removed. Double quotes are
// stripped, but single quotes stay in the value. The name ends at the first =, so k=a=b gives a=b.
// Duplicate names are all kept, in order.
const AttributeCase kAttributeCases[] = {
    {"SpacesAroundEqualsAndQuotedSpace", "<e k = \"v 1\" j=w/>", "e", {{"k", "v 1"}, {"j", "w"}}},
    {"EqualsNormalisedInsideQuotes", "<e k=\"a = b\"></e>", "e", {{"k", "a=b"}}},
    {"TabsAndLineBreaksAroundEquals", "<e k\t=\r\nv />", "e", {{"k", "v"}}},
    {"SingleQuotesAreKept", "<e k='v'/>", "e", {{"k", "'v'"}}},
    {"ValueUpToFirstEqualsOnly", "<e k=a=b/>", "e", {{"k", "a=b"}}},
    {"DuplicatesKeptInOrder", "<e k=1 k=2 />", "e", {{"k", "1"}, {"k", "2"}}},
    {"ExtraSpacesIgnored", "<e   a=1   ></e>", "e", {{"a", "1"}}},
};

class XmlAttributes : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(XmlAttributes, AreParsedAsWritten) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(GetParam().input));
  ASSERT_EQ(doc.RootName(), GetParam().element);
  // node(0) reaches the root, like the path @#0. The attribute list is compared whole, order and
  // duplicates included.
  EXPECT_EQ(doc.tree().node(0)->attributes, GetParam().attributes);
}

INSTANTIATE_TEST_SUITE_P(Tags, XmlAttributes, ::testing::ValuesIn(kAttributeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Inputs that fail the load ---------------------------------------------------

struct FailCase {
  const char* name;
  std::string input;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

// Each input makes Load return false. Without the quote-aware split, a < inside a value cuts the
// tag apart. An unclosed CDATA section or a final piece without > leaves the input unfinished.
const FailCase kFailCases[] = {
    {"AttributeWithoutEquals", "<e k>"},
    {"TextAfterEndTagJoinsItsName", "<a><b>x</b>tail</a>"},
    {"MismatchedEndTag", "<a></b>"},
    {"SlashBeforeEndTagClose", "<a></a/>"},
    {"PieceWithoutCloseBracket", "<a>x</a"},
    {"TextBeforeFirstTag", "junk<a/>"},
    {"EndTagWithNothingOpen", "</a>"},
    {"UnclosedCdata", "<a><![CDATA[never closed</a>"},
    {"LessThanInsideValueWithoutQuoteAwareSplit", "<a x=\"1<2\">t</a>"},
};

class XmlLoadFailure : public ::testing::TestWithParam<FailCase> {};

// The document holds a good tree first, so the test also shows that a failed Load discards the old
// root, nodes and CDATA texts.
TEST_P(XmlLoadFailure, LeavesAnEmptyDocument) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<old><x>1</x></old>"));
  EXPECT_FALSE(doc.Load(GetParam().input));
  EXPECT_EQ(doc.tree().root(), 0);
  EXPECT_EQ(doc.tree().node_count(), 0);
  EXPECT_TRUE(doc.tree().cdata().empty());
  EXPECT_EQ(doc.GetText("old/x"), "");
  EXPECT_EQ(doc.RootName(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Inputs, XmlLoadFailure, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An element left open, empty input and blanks alone all load successfully but leave no root, so
// every path misses.
TEST(XmlLoadEmpty, OpenElementAloneLoadsAsEmptyDocument) {
  XmlDocument doc;
  EXPECT_TRUE(doc.Load("<a>"));
  EXPECT_EQ(doc.tree().root(), 0);
  EXPECT_EQ(doc.ChildCount("@1"), std::nullopt);
  EXPECT_EQ(doc.GetText("a"), "");
  EXPECT_TRUE(doc.Load(""));
  EXPECT_TRUE(doc.Load(" \r\n\t"));
  EXPECT_EQ(doc.tree().root(), 0);
}

// --- Encodings ---------------------------------------------------------------------

// "<r><t>宝贝 标题</t><v k=\"红色\"/></r>" with its Chinese as GBK bytes.
const std::string kGbkBody =
    "<r><t>\xB1\xA6\xB1\xB4 \xB1\xEA\xCC\xE2</t><v k=\"\xBA\xEC\xC9\xAB\"/></r>";
// Both bodies carry the same characters, and every case must answer in UTF-8 whatever encoding the
// bytes were in.
const std::string kUtf8Body = "<r><t>宝贝 标题</t><v k=\"红色\"/></r>";

struct EncodingCase {
  const char* name;
  std::string input;
  bool force_utf8;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

// The declaration is read without regard to case or to blanks around = and inside the quotes. A
// GB2312 declaration decides even when UTF-8 is forced. With no declaration, the bytes are read as
// GBK.
const EncodingCase kEncodingCases[] = {
    {"Utf8Declared", std::string(kUtf8Declaration) + kUtf8Body, false},
    {"Utf8DeclaredLoosely", "<?xml version=\"1.0\" ENCODING = \" UTF-8 \" ?>" + kUtf8Body, false},
    {"Utf8Forced", kUtf8Body, true},
    {"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + std::string(kUtf8Declaration) + kUtf8Body, false},
    {"Gb2312Declared", "<?xml version=\"1.0\" encoding=\"gb2312\"?>" + kGbkBody, false},
    {"Gb2312WinsOverForce", "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + kGbkBody, true},
    {"GbkDeclared", "<?xml version=\"1.0\" encoding=\"GBK\"?>" + kGbkBody, false},
    {"NoDeclarationIsGbk", kGbkBody, false},
};

class XmlEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(XmlEncoding, QueriesAnswerUtf8) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(GetParam().input, GetParam().force_utf8));
  EXPECT_EQ(doc.GetText("r/t"), "宝贝 标题");
  std::string value;
  ASSERT_TRUE(doc.GetAttribute("r/v", "k", value));
  EXPECT_EQ(value, "红色");
}

INSTANTIATE_TEST_SUITE_P(Declarations, XmlEncoding, ::testing::ValuesIn(kEncodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Path resolution -----------------------------------------------------------------

struct PathCase {
  const char* name;
  std::string path;
  std::int32_t id;  // 0: miss
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// <r><a>1</a><b><c>3</c></b><a>4</a></r>: a=1, c=2, b=3, a=4, r=5.
const PathCase kPathCases[] = {
    {"RootByName", "r", 5},
    {"RootByAt1", "@1", 5},
    {"FirstSegmentAt2", "@2", 0},
    {"FirstSegmentAt0", "@0", 0},
    {"FirstSegmentOtherName", "a", 0},
    {"NameIsCaseSensitive", "R", 0},
    {"AtAlone", "@", 0},
    {"AtAloneAfterRoot", "r/@", 0},
    {"ChildAt0", "r/@0", 0},
    {"FirstChild", "r/@1", 1},
    {"LastChild", "r/@3", 4},
    {"PastLastChild", "r/@4", 0},
    {"ChildNotANumber", "r/@x", 0},
    {"FirstChildByName", "r/a", 1},
    {"GrandChild", "@1/b/c", 2},
    {"GrandChildByPosition", "@1/@2/@1", 2},
    {"MissingName", "r/z", 0},
    {"IdZeroIsRoot", "@#0", 5},
    {"IdZeroWrittenTwice", "@#00", 0},
    {"IdEmpty", "@#", 0},
    {"IdNotANumber", "@#x", 0},
    {"IdNegative", "@#-1", 0},
    {"IdInRange", "@#2", 2},
    {"IdPastEnd", "@#6", 0},
    {"IdThenChild", "@#3/c", 2},
    {"IdJumpsMidPath", "r/a/@#3", 3},
    {"EmptyPath", "", 0},
    {"TrailingSlash", "r/", 0},
    {"DoubleSlash", "r//a", 0},
    {"PastALeaf", "r/a/@1", 0},
};

class XmlPath : public ::testing::TestWithParam<PathCase> {};

// @n counts only among children, so @2 or @0 as the first segment, or a position past the last
// child, misses. @#n may appear anywhere in a path. @#0 is the root, and only a plain decimal id
// works, so @#00, @#-1 and an empty id miss. An empty segment from a trailing or doubled slash, or
// an empty path, misses altogether.
TEST_P(XmlPath, ResolvesToTheExpectedNode) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<r><a>1</a><b><c>3</c></b><a>4</a></r>"));
  // ChildCount resolves the same path, so it has a value exactly when path_to_id finds a node.
  EXPECT_EQ(doc.tree().path_to_id(GetParam().path), GetParam().id);
  EXPECT_EQ(doc.ChildCount(GetParam().path).has_value(), GetParam().id != 0);
}

INSTANTIATE_TEST_SUITE_P(Segments, XmlPath, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing is loaded, so even @#0 finds no root.
TEST(XmlPathEmptyDocument, EveryPathMisses) {
  XmlDocument doc;
  for (const char* path : {"@1", "@#0", "@#1", "", "r"}) {
    EXPECT_EQ(doc.tree().path_to_id(path), 0) << path;
  }
}

// The first x closes before r, so it gets id 1 and is not the root. id_to_path writes it as an id
// jump, because no name path from the root reaches it. The root is written as @1, and every
// written path resolves back to its id.
TEST(XmlPathIdToPath, ResolvesBackToEveryNode) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<x/><r><a>1</a><b><c>3</c><d/></b></r>"));
  const XmlTree& tree = doc.tree();
  EXPECT_EQ(tree.id_to_path(1), "@#1");  // top-level but not the root
  EXPECT_EQ(tree.id_to_path(tree.root()), "@1");
  for (std::int32_t id = 1; id <= tree.node_count(); ++id) {
    EXPECT_EQ(tree.path_to_id(tree.id_to_path(id)), id) << tree.id_to_path(id);
  }
  // An unknown id gives an empty path.
  EXPECT_EQ(tree.id_to_path(99), "");
}

// --- Queries ----------------------------------------------------------------------

class XmlQuery : public ::testing::Test {
 protected:
  // The first a carries k twice, so the test can check which duplicate GetAttribute returns.
  void SetUp() override {
    ASSERT_TRUE(doc_.Load("<r><a k=\"1\" m=\"2\" k=\"3\">x</a><b><c/></b></r>"));
  }
  XmlDocument doc_;
};

TEST_F(XmlQuery, RootNameAndChildCountSayWhetherTheyResolved) {
  EXPECT_EQ(doc_.RootName(), "r");
  EXPECT_EQ(doc_.ChildCount("r"), 2);
  EXPECT_EQ(doc_.ChildCount("r/b/c"), 0);
  EXPECT_EQ(doc_.ChildCount("r/z"), std::nullopt);

  XmlDocument empty;
  EXPECT_EQ(empty.RootName(), std::nullopt);
}

TEST_F(XmlQuery, GetAttributeGivesTheFirstOfAName) {
  std::string value;
  ASSERT_TRUE(doc_.GetAttribute("r/a", "k", value));
  EXPECT_EQ(value, "1");
  ASSERT_TRUE(doc_.GetAttribute("r/@1", "m", value));
  EXPECT_EQ(value, "2");
  // A miss leaves the output argument untouched, and attribute names are case-sensitive.
  value = "kept";
  EXPECT_FALSE(doc_.GetAttribute("r/a", "K", value));
  EXPECT_FALSE(doc_.GetAttribute("r/z", "k", value));
  EXPECT_EQ(value, "kept");
}

TEST_F(XmlQuery, CopiesAreDeepAndIndependent) {
  // Reloading the original after the copy is made shows that the copy keeps its own tree.
  XmlDocument copy = doc_;
  ASSERT_TRUE(doc_.Load("<other/>"));
  EXPECT_EQ(copy.GetText("r/a"), "x");
  EXPECT_EQ(copy.ChildCount("r"), 2);
  EXPECT_EQ(doc_.GetText("r/a"), "");
}

// --- CDATA marker -------------------------------------------------------------------

TEST(XmlCdataMarker, GrowsWhenEveryCandidateOccursInTheInput) {
  XmlDocument doc;
  // A letter source that always gives Q makes the marker predictable. The text already holds @
  // followed by five Qs and by six Qs, so the marker grows to seven Qs to stay absent from the
  // input.
  doc.tree().set_marker_letter_source([] { return 'Q'; });
  const std::string input = "<r><a>@QQQQQ</a><b>@QQQQQQ,1.</b><c><![CDATA[x<y]]></c></r>";
  ASSERT_TRUE(doc.Load(input));
  EXPECT_EQ(doc.tree().marker(), "@QQQQQQQ");
  EXPECT_EQ(doc.GetText("r/a"), "@QQQQQ");
  EXPECT_EQ(doc.GetText("r/b"), "@QQQQQQ,1.");
  // The section comes back in place of its placeholder, while b's text, which only looks like a
  // placeholder, stays as written.
  EXPECT_EQ(doc.GetText("r/c"), "x<y");
}

TEST(XmlCdataMarker, IsChosenAfreshForEachLoadAndNotOccurringInInput) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<r><![CDATA[a]]></r>"));
  const std::string& marker = doc.tree().marker();
  // By default, the marker is @ followed by five capital letters. A load without CDATA leaves the
  // marker empty.
  ASSERT_EQ(marker.size(), 6u);
  EXPECT_EQ(marker[0], '@');
  for (char c : marker.substr(1)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << marker;
  ASSERT_TRUE(doc.Load("<r>no sections</r>"));
  EXPECT_EQ(doc.tree().marker(), "");
}

TEST(XmlCdataMarker, PlaceholderInAnAttributeKeepsTheMarkerText) {
  XmlDocument doc;
  doc.tree().set_marker_letter_source([] { return 'M'; });
  // In an attribute value the placeholder is not swapped back. The value keeps the marker, a
  // comma, the section number 1 and a dot, while the section text sits in cdata().
  ASSERT_TRUE(doc.Load("<r k=\"<![CDATA[v]]>\">t</r>", false, true));
  std::string value;
  ASSERT_TRUE(doc.GetAttribute("r", "k", value));
  EXPECT_EQ(value, "@MMMMM,1.");
  EXPECT_EQ(doc.tree().cdata(), (std::vector<std::string>{"v"}));
}

// --- Size and nesting -------------------------------------------------------------------

TEST(XmlLarge, OneMegabyteAnswerLoadsAndResolves) {
  // Builds an answer of about a megabyte: a 100 KiB description with escaped tags, then sku
  // elements until the size passes 1 MiB, counted in skus.
  std::string xml = std::string(kUtf8Declaration) + "<item_get_response><item><title>标题</title>";
  xml += "<desc>&lt;p&gt;";
  xml += std::string(100 * 1024, 'd');
  xml += "&lt;/p&gt;</desc><skus>";
  int skus = 0;
  while (xml.size() < 1024 * 1024) {
    ++skus;
    xml += "<sku><price>" + std::to_string(skus) + ".00</price><quantity>7</quantity>";
    xml +=
        "<outer_id></outer_id><properties>1627207:" + std::to_string(skus) + "</properties></sku>";
  }
  xml += "</skus></item></item_get_response>";

  XmlDocument doc;
  ASSERT_TRUE(doc.Load(xml));
  EXPECT_EQ(doc.ChildCount("item_get_response/item/skus"), skus);
  EXPECT_EQ(doc.GetText("item_get_response/item/title"), "标题");
  EXPECT_EQ(doc.GetText("item_get_response/item/desc"),
            "&lt;p&gt;" + std::string(100 * 1024, 'd') + "&lt;/p&gt;");
  // Checks the first, middle and last sku by position.
  for (int n : {1, skus / 2, skus}) {
    EXPECT_EQ(doc.GetText("item_get_response/item/skus/@" + std::to_string(n) + "/price"),
              std::to_string(n) + ".00");
  }
  // The root closes last, so its id equals the node count.
  EXPECT_EQ(doc.tree().root(), doc.tree().node_count());
  EXPECT_EQ(doc.GetText("@1/msg"), "");
}

// The innermost a closes first, so it gets id 1 and holds the only text.
TEST(XmlLarge, DeepNestingLoadsAndResolvesWithoutRecursion) {
  constexpr int kDepth = 200000;
  std::string xml;
  for (int i = 0; i < kDepth; ++i) xml += "<a>";
  xml += "x";
  for (int i = 0; i < kDepth; ++i) xml += "</a>";
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(xml));
  EXPECT_EQ(doc.tree().node(1)->text, "x");
  const std::string deepest = doc.tree().id_to_path(1);
  // The path is @1 for the root, then /@1 for each of the other 199999 levels: 2 + 3 × 199999
  // characters.
  EXPECT_EQ(deepest.size(), 2 + 3 * static_cast<std::size_t>(kDepth - 1));
  EXPECT_EQ(doc.tree().path_to_id(deepest), 1);
  EXPECT_EQ(doc.GetText(deepest), "x");
}

// Each thread owns its document. Every CDATA text is made from the thread and loop numbers plus a
// <, so each expected answer is unique to its thread and iteration.
TEST(XmlThreads, DocumentsOnSeparateThreadsDoNotInterfere) {
  std::vector<std::thread> threads;
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &good] {
      XmlDocument doc;
      for (int i = 0; i < 200; ++i) {
        const std::string want = std::to_string(t) + "<" + std::to_string(i);
        if (doc.Load("<r><v><![CDATA[" + want + "]]></v></r>") && doc.GetText("r/v") == want) {
          ++good[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, std::vector<int>(4, 200));
}

}  // namespace
}  // namespace zantiro::text
