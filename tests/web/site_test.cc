// The site's answers, parsed back: the JSON interface with nlohmann-json, the feed and
// the pages with libxml2. A log holds hostile entries; what they hold must come back as
// the same text, never as markup, and the owner key never at all.
#include "web/site.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "web/log_reader.h"
#include "web_fixture.h"

namespace ravlet {
namespace {

using nlohmann::json;
using testing::NewEntry;

// Every entry in the fixture is written with this owner key in FN17, and Get checks that no reply
// that reads the log holds it anywhere in its body.
constexpr std::string_view kOwner = "secret-owner-key-42";
// FN08 of the hostile entry and the lines of its text (code page 437 bytes).
const std::string kHostileSubject = "<img src=x onerror=\"document.title='owned'\">";
// The stored text mixes several things at once: CR LF line breaks, ESC sequences, the byte 0x82,
// BEL and BS. It also holds "]]>" and "</content>", which would end a CDATA section or the feed's
// content element if they were not escaped.
const std::string kHostileText =
    "<script>document.title='owned'</script>\r\n\x1b[2J\x1b[31mred\x1b[0m\r\n"
    "caf\x82 & \"quotes\" ]]> </content>\r\n\x07\x08 end";
// This is the same text as the site must give it back. Each CR LF becomes LF, and each code page
// 437 byte becomes its Unicode character: ESC becomes U+2190, 0x82 becomes U+00E9, BEL becomes
// U+2022 and BS becomes U+25D8.
const std::string kHostileTextUtf8 =
    "<script>document.title='owned'</script>\n\u2190[2J\u2190[31mred\u2190[0m\n"
    "caf\u00E9 & \"quotes\" ]]> </content>\n\u2022\u25D8 end";

// Each test gets a fresh scratch directory holding an empty generated log and four appended
// entries, with entry 2 then marked deleted. The live entries are therefore 4, 3 and 1, newest
// first.
class SiteTest : public ::testing::Test {
 protected:
  // The log starts with zero records, so the ASSERT in the loop checks that AppendEntry numbers
  // the entries 1, 2 and 3 in turn.
  void SetUp() override {
    testing::WriteGeneratedLog(dir.path(), 0);
    for (int n = 1; n <= 3; ++n) {
      NewEntry plain;
      // The seven strings go to FN02 to FN08 in order. The first is a date, for example "01/03/25"
      // for n = 3.
      plain.fields = {"01/0" + std::to_string(n) + "/25", "Plain " + std::to_string(n), "Here",
                      "", "", "", "Nothing odd"};
      plain.owner = std::string(kOwner);
      plain.text = "line one\r\nline two";
      ASSERT_EQ(testing::AppendEntry(dir.path(), plain), n);
    }
    NewEntry hostile;
    // The date is a leap day, which the JSON must give as "2024-02-29". The other fields hold a
    // table-breaking tag, an ESC byte, quote characters and an img tag with a handler.
    hostile.fields = {"02/29/24", "</td><b>Mallory", "\x1b[5m", "\"'&", "", "", kHostileSubject};
    hostile.owner = std::string(kOwner);
    hostile.text = kHostileText;
    ASSERT_EQ(testing::AppendEntry(dir.path(), hostile), 4);
    // Entry 2 is only marked, not removed, so entry numbers 3 and 4 stay as they are.
    testing::MarkDeleted(dir.path(), 2);
  }

  // Requests the site can answer without the log come back from Plan as they are. Every other
  // request gets a newly opened LogReader over the directory's log files, and its body is checked
  // for the owner key.
  Reply Get(Site& site, const std::string& raw) {
    RequestTarget target;
    EXPECT_TRUE(ParseRequestTarget(raw, target)) << raw;
    const RequestPlan plan = site.Plan(target);
    if (plan.What == RequestPlan::Kind::Answered) return plan.Answer;
    LogReader reader;
    EXPECT_EQ(reader.Open(LogFilesIn(dir.path() + "/")), LogReader::Outcome::Open);
    Reply reply = site.Answer(plan, reader, true);
    EXPECT_EQ(reply.Body.find(kOwner), std::string::npos) << raw;
    return reply;
  }

  // The title holds "<" and ">", so every page, feed and JSON title must carry it as text and not
  // as a tag.
  Site MakeSite() {
    SiteSettings settings;
    settings.Title = "Harbour <Log>";
    for (std::size_t i = 0; i < 8; ++i) settings.Labels[i] = testing::kTestLabels[i];
    return Site(settings);
  }

  testing::ScratchDir dir;
};

TEST_F(SiteTest, JsonGivesTheStoredTextBack) {
  Site site = MakeSite();
  Reply reply = Get(site, "/api/entries/4");
  ASSERT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.ContentType, kJsonType);
  const json entry = json::parse(reply.Body);
  EXPECT_EQ(entry["labels"][2], "Name");
  EXPECT_EQ(entry["entry"]["number"], 4);
  EXPECT_EQ(entry["entry"]["date"], "2024-02-29");
  // The JSON's fields are FN01 to FN08 by index. So index 2 is FN03, the second string of
  // NewEntry's fields, and index 7 is FN08, the subject.
  EXPECT_EQ(entry["entry"]["fields"][2], "</td><b>Mallory");
  // The ESC byte in FN04 comes back as U+2190, just as it does in the text.
  EXPECT_EQ(entry["entry"]["fields"][3], "\u2190[5m");
  EXPECT_EQ(entry["entry"]["fields"][7], kHostileSubject);
  EXPECT_EQ(entry["entry"]["text"], kHostileTextUtf8);
  EXPECT_EQ(entry["entry"]["fields"].size(), 8u);  // the owner key is no field here

  // The query asks for up to ten entries, newest first. Only three are live, so the deleted entry
  // 2 is skipped and not counted.
  const json newest = json::parse(Get(site, "/api/entries?newest=10").Body);
  ASSERT_EQ(newest["entries"].size(), 3u);  // entry 2 is deleted
  EXPECT_EQ(newest["entries"][0]["number"], 4);
  EXPECT_EQ(newest["entries"][2]["number"], 1);
  // The first live entry above 1 is 3, because 2 is deleted. "last" names the highest number in
  // this reply.
  const json after = json::parse(Get(site, "/api/entries?after=1&limit=1").Body);
  ASSERT_EQ(after["entries"].size(), 1u);
  EXPECT_EQ(after["entries"][0]["number"], 3);
  EXPECT_EQ(after["last"], 3);
  // The query is the percent-encoded UTF-8 for "CAFé". It matches the line "café ..." of entry 4
  // despite the case difference, and the hit line comes back in UTF-8 without its CR.
  const json found = json::parse(Get(site, "/api/search?field=7&q=CAF%C3%A9").Body);
  ASSERT_EQ(found["hits"].size(), 1u);
  EXPECT_EQ(found["hits"][0]["line"], "caf\u00E9 & \"quotes\" ]]> </content>");
  // A deleted entry answers with a JSON body that carries an error message rather than the entry.
  EXPECT_EQ(json::parse(Get(site, "/api/entries/2").Body)["error"], "There is no such entry.");
}

// The text content of every element called `name`, in document order.
void CollectText(xmlNode* node, std::string_view name, std::vector<std::string>& out) {
  // The walk covers each sibling and then recurses into its children, so matches come out
  // depth-first in document order. Elements nested inside a match are collected as well.
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE &&
        name == reinterpret_cast<const char*>(node->name)) {
      // xmlNodeGetContent joins the text of all descendants with entities decoded, so an escaped
      // "&lt;" compares as "<". The copy it returns must be released with xmlFree.
      xmlChar* text = xmlNodeGetContent(node);
      out.emplace_back(reinterpret_cast<const char*>(text));
      xmlFree(text);
    }
    CollectText(node->children, name, out);
  }
}

TEST_F(SiteTest, TheFeedIsAtomWithTheEntriesAsText) {
  Site site = MakeSite();
  const Reply reply = Get(site, "/feed.atom");
  ASSERT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.ContentType, kAtomType);
  // XML_PARSE_NONET keeps the parser off the network. A null result means the feed is not
  // well-formed XML, which happens for example when the hostile "]]>" or "</content>" was written
  // out raw.
  xmlDoc* doc = xmlReadMemory(reply.Body.data(), static_cast<int>(reply.Body.size()),
                              "feed.atom", nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << reply.Body;
  xmlNode* root = xmlDocGetRootElement(doc);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "feed");
  ASSERT_NE(root->ns, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "http://www.w3.org/2005/Atom");
  std::vector<std::string> titles, ids, contents, updated;
  // The feed's own title comes first in document order, followed by each entry's title newest
  // first. So titles[1] belongs to entry 4.
  CollectText(root, "title", titles);
  CollectText(root, "id", ids);
  CollectText(root, "content", contents);
  CollectText(root, "updated", updated);
  xmlFreeDoc(doc);

  ASSERT_EQ(contents.size(), 3u);  // entries 4, 3 and 1
  EXPECT_EQ(titles[0], "Harbour <Log>");
  // Entry 4's title carries both its subject and its name. Because the text was decoded, the
  // markup must be present as characters, not as elements.
  EXPECT_NE(titles[1].find(kHostileSubject), std::string::npos) << titles[1];
  EXPECT_NE(titles[1].find("</td><b>Mallory"), std::string::npos) << titles[1];
  // The content is compared after CR LF and code page 437 have been converted, so it must equal
  // the UTF-8 form of the text.
  EXPECT_NE(contents[0].find(kHostileTextUtf8), std::string::npos) << contents[0];
  EXPECT_NE(contents[0].find("Subject: " + kHostileSubject), std::string::npos);
  // Building a set drops duplicates, so the sizes match only if no two ids are equal. The feed's
  // own id is included in the check.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());  // all unique
  // updated[0] comes before the entries. updated[1] is entry 4 (02/29/24) and updated[2] is entry
  // 3 (01/03/25), each given as midnight UTC.
  EXPECT_EQ(updated[1], "2024-02-29T00:00:00Z");
  EXPECT_EQ(updated[2], "2025-01-03T00:00:00Z");
}

// Every page is HTML whose head names the feed and the interface, holds no script and
// shows the hostile entry's markup as text.
TEST_F(SiteTest, PagesShowMarkupAsTextAndNameTheFeeds) {
  Site site = MakeSite();
  // The list includes answers that are not found, such as the deleted entry, an unknown path and a
  // page past the end. Each of these must still be a complete HTML page.
  for (const char* raw : {"/", "/entry/4", "/search?field=6&q=%3Cimg", "/search",
                          "/entry/2", "/nothing", "/?page=2"}) {
    SCOPED_TRACE(raw);
    const Reply reply = Get(site, raw);
    EXPECT_EQ(reply.ContentType, kHtmlType);
    // The HTML parser recovers from bad markup and stays silent, so the checks depend on the tree
    // it builds rather than on parse errors.
    htmlDocPtr doc = htmlReadMemory(reply.Body.data(), static_cast<int>(reply.Body.size()),
                                    raw, "utf-8", HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                                      HTML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr);
    xmlNode* root = xmlDocGetRootElement(doc);
    std::vector<std::string> scripts, images, titles, bodies;
    CollectText(root, "script", scripts);
    CollectText(root, "img", images);
    CollectText(root, "title", titles);
    CollectText(root, "body", bodies);
    // A script or img element would appear only if some hostile field had gone out unescaped.
    EXPECT_TRUE(scripts.empty());
    EXPECT_TRUE(images.empty());
    ASSERT_EQ(titles.size(), 1u);
    // rfind with a start position of 0 tests for a prefix. The title must begin with the decoded
    // "Harbour <Log>".
    EXPECT_EQ(titles[0].rfind("Harbour <Log>", 0), 0u) << titles[0];
    // The alternates in the head.
    std::set<std::string> alternates;
    // The search looks only at head elements directly under the root, and then only at their
    // direct child elements.
    for (xmlNode* head = root->children; head != nullptr; head = head->next) {
      if (head->type != XML_ELEMENT_NODE || std::string_view("head") != reinterpret_cast<const char*>(head->name)) continue;
      for (xmlNode* link = head->children; link != nullptr; link = link->next) {
        if (link->type != XML_ELEMENT_NODE) continue;
        xmlChar* rel = xmlGetProp(link, BAD_CAST "rel");
        xmlChar* type = xmlGetProp(link, BAD_CAST "type");
        // A link counts only when it has both attributes and rel is exactly "alternate". Its type
        // is then added to the set.
        if (rel != nullptr && type != nullptr && std::string_view("alternate") == reinterpret_cast<const char*>(rel)) {
          alternates.insert(reinterpret_cast<const char*>(type));
        }
        xmlFree(rel);
        xmlFree(type);
      }
    }
    xmlFreeDoc(doc);
    // Because a set is used, a repeated link does not change the result. Each of the two types
    // must still appear, and no third type may.
    EXPECT_EQ(alternates, (std::set<std::string>{"application/atom+xml", "application/json"}));
    // The home page and the entry page both show entry 4's subject and name as text in the body.
    if (std::string_view(raw) == "/entry/4" || std::string_view(raw) == "/") {
      ASSERT_EQ(bodies.size(), 1u);
      EXPECT_NE(bodies[0].find(kHostileSubject), std::string::npos);
      EXPECT_NE(bodies[0].find("</td><b>Mallory"), std::string::npos);
    }
    if (std::string_view(raw) == "/entry/4") {
      EXPECT_NE(bodies[0].find(kHostileTextUtf8), std::string::npos);
    }
  }
}

// A browser drops the newline right after <pre>: a text that begins with a blank line
// (or with two) must still show it.
TEST_F(SiteTest, TheEntryPageKeepsATextsLeadingBlankLines) {
  Site site = MakeSite();
  // Each text is appended after the fixture's records, and each must show its blank lines on its
  // own entry page.
  for (const std::string text : {"\r\nafter one blank line", "\r\n\r\nafter two", "no blank"}) {
    NewEntry entry;
    entry.fields = {"03/01/25", "Blank", "", "", "", "", ""};
    entry.text = text;
    const int32_t n = testing::AppendEntry(dir.path(), entry);
    ASSERT_GT(n, 0);
    const Reply reply = Get(site, "/entry/" + std::to_string(n));
    ASSERT_EQ(reply.Status, 200);
    const std::size_t open = reply.Body.find("<pre class=\"text\">");
    const std::size_t close = reply.Body.find("</pre>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    // The shown text starts right after the ">" that closes the pre start tag and runs up to the
    // first "</pre>".
    const std::size_t from = reply.Body.find('>', open) + 1;
    std::string shown = reply.Body.substr(from, close - from);
    // Dropping one leading newline here does what a parser does. For "\r\n\r\nafter two", the
    // expected result is "\n\nafter two", so the body must hold an extra newline before it. The
    // check also accepts "no blank" whether or not a newline was added first.
    if (!shown.empty() && shown.front() == '\n') shown.erase(0, 1);  // as HTML parsing does
    std::string expected = text;
    // Each CR LF becomes LF, as the site converts them.
    for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) {
      expected.replace(at, 2, "\n");
    }
    EXPECT_EQ(shown, expected);
  }
}

TEST_F(SiteTest, RequestsAreCheckedBeforeTheLogIsRead) {
  Site site = MakeSite();
  // Each case pairs a raw target with the status it expects. For example, "/?page=2" gives 404
  // because the three live entries fill only page 1, and field 3 takes a 25-character query but
  // not a 26-character one.
  struct Case {
    std::string raw;
    int status;
  } cases[] = {
      {"/", 200},
      {"/?page=1", 200},
      {"/?page=2", 404},  // three live entries: one page
      {"/?page=0", 404},
      {"/?page=-1", 400},
      {"/?page=abc", 400},
      {"/?page=99999999999999999999", 400},
      {"/?page=1e3", 400},
      {"/entry/4", 200},
      {"/entry/2", 404},  // deleted
      {"/entry/5", 404},
      {"/entry/0", 404},
      {"/entry/x", 400},
      {"/entry/", 400},
      {"/api/entries/4", 200},
      {"/api/entries?newest=0", 400},
      {"/api/entries?newest=101", 400},
      {"/api/entries?newest=1&after=1", 400},
      {"/api/entries?after=abc", 400},
      {"/search?field=1&q=12345", 200},
      {"/search?field=1&q=123456", 400},  // longer than the door takes for the field
      {"/search?field=3&q=" + std::string(25, 'a'), 200},
      {"/search?field=3&q=" + std::string(26, 'a'), 400},
      {"/search?field=7&q=" + std::string(10000, 'a'), 400},
      {"/search?field=8&q=a", 400},
      {"/search?field=0&q=a", 400},
      {"/search?field=3&q=%E2%82%AC", 200},  // the euro sign: not in the code page, no hit
      {"/api/search?field=3", 400},
      {"/style.css", 200},
      {"/../etc/passwd", 404},
      {"/api/nothing", 404},
  };
  for (const Case& c : cases) {
    const Reply reply = Get(site, c.raw);
    EXPECT_EQ(reply.Status, c.status) << c.raw.substr(0, 80);
    // Replies under /api/ must be valid JSON, including the errors.
    if (c.raw.rfind("/api/", 0) == 0) {
      EXPECT_TRUE(json::accept(reply.Body)) << c.raw;
    }
  }
}

// Every address a page, the feed or the JSON names: href, src and action attributes,
// and the JSON's "url" values.
std::vector<std::string> LinksIn(const std::string& body) {
  // For each prefix, every occurrence is collected, and a value runs up to the next double quote.
  // The JSON prefix matches only the compact form "url":" with no space after the colon.
  std::vector<std::string> links;
  for (const std::string_view attribute : {"href=\"", "src=\"", "action=\"", "\"url\":\""}) {
    for (std::size_t at = body.find(attribute); at != std::string::npos;
         at = body.find(attribute, at + 1)) {
      const std::size_t from = at + attribute.size();
      // If no closing quote follows, find gives npos, and substr then takes the rest of the body.
      links.push_back(body.substr(from, body.find('"', from) - from));
    }
  }
  return links;
}

// The fields a sysop hides are sent nowhere: not in a page, the feed or the JSON, and a
// search of one is refused. Shown, the same fields do appear, so the check can fail.
TEST_F(SiteTest, HiddenFieldsAreInNoPageFeedOrJson) {
  // The fields go to FN02 to FN08. The two numbers and the comment land in FN05, FN06 and FN07.
  NewEntry phoned;
  phoned.fields = {"03/02/25", "Dialler", "Town", "555-0100", "555-0199", "my comment",
                   "Call me"};
  phoned.owner = std::string(kOwner);
  phoned.text = "text";
  const int32_t n = testing::AppendEntry(dir.path(), phoned);
  ASSERT_GT(n, 0);
  const std::string number = std::to_string(n);
  const std::vector<std::string> targets = {
      "/", "/entry/" + number, "/feed.atom", "/api/entries/" + number,
      "/api/entries?newest=10", "/search?field=3&q=Dialler", "/api/search?field=3&q=Dialler",
      "/api/search?field=7&q=text"};

  // The site made with the default settings is used only as a source of settings. The copy called
  // "all" shows every field.
  Site shown = MakeSite();
  SiteSettings all = shown.Settings();
  all.Shown.fill(true);
  Site showing(all);
  for (const std::string& target : targets) {
    const Reply reply = Get(showing, target);
    ASSERT_EQ(reply.Status, 200) << target;
    // The text search's hits list the number and line alone.
    if (target.find("field=7") != std::string::npos) continue;
    EXPECT_NE(reply.Body.find("555-0100"), std::string::npos) << target;
    EXPECT_NE(reply.Body.find("555-0199"), std::string::npos) << target;
  }

  // The default: fields 5 and 6 hidden. A third hidden field (7) through the settings.
  SiteSettings some = shown.Settings();
  // Shown[6] joins the default hidden fields 5 and 6 as a third hidden one. The check below then
  // expects the comment to be missing too.
  some.Shown[6] = false;
  Site hiding(some);
  for (const std::string& target : targets) {
    const Reply reply = Get(hiding, target);
    ASSERT_EQ(reply.Status, 200) << target;
    // Besides the values, the labels of the hidden fields must also be absent, with "Phone 2" and
    // "Comment" as the examples.
    for (const char* hidden : {"555-0100", "555-0199", "my comment", "Phone 2", "Comment"}) {
      EXPECT_EQ(reply.Body.find(hidden), std::string::npos) << target << ": " << hidden;
    }
    // The visible data must still be present, so an empty or error body cannot pass the check
    // above.
    EXPECT_NE(reply.Body.find(target.find("field=7") != std::string::npos ? "text" : "Dialler"),
              std::string::npos)
        << target;
  }
  // The JSON keeps the places of the fields: a hidden one and its label are null.
  const json entry = json::parse(Get(hiding, "/api/entries/" + number).Body);
  EXPECT_TRUE(entry["labels"][4].is_null());
  EXPECT_TRUE(entry["entry"]["fields"][5].is_null());
  EXPECT_EQ(entry["entry"]["fields"][7], "Call me");
  // A search of a hidden field would tell what it holds; the form does not offer it.
  EXPECT_EQ(Get(hiding, "/search?field=5&q=my").Status, 400);
  EXPECT_EQ(Get(hiding, "/api/search?field=5&q=my").Status, 400);
  // The search form offers field 5 as an option only on the site that shows every field.
  EXPECT_EQ(Get(hiding, "/search").Body.find("<option value=\"5\""), std::string::npos);
  EXPECT_NE(Get(showing, "/search").Body.find("<option value=\"5\""), std::string::npos);
}

TEST_F(SiteTest, EveryLinkAndTheStyleSheetAreUnderTheBasePath) {
  SiteSettings settings = MakeSite().Settings();
  // Every address the site writes must start with this prefix followed by "/".
  settings.BasePath = "/board/logbook";
  Site site(settings);
  for (const std::string target :
       {"/", "/?page=1", "/entry/4", "/search", "/search?field=3&q=Plain", "/feed.atom",
        "/api/entries?newest=5", "/api/search?field=3&q=Plain", "/nothing"}) {
    const Reply reply = Get(site, target);
    const std::vector<std::string> links = LinksIn(reply.Body);
    // Requiring at least one link means the prefix loop cannot pass by finding nothing.
    EXPECT_FALSE(links.empty()) << target;
    for (const std::string& link : links) {
      // The Atom namespace is a name, not a link.
      if (link.rfind("http://www.w3.org/", 0) == 0) continue;
      EXPECT_EQ(link.rfind("/board/logbook/", 0), 0u) << target << ": " << link;
    }
  }
  const std::string page = Get(site, "/").Body;
  EXPECT_NE(page.find("href=\"/board/logbook/style.css\""), std::string::npos);
  // An entry's address carries its number padded to five digits.
  EXPECT_NE(page.find("href=\"/board/logbook/entry/00004\""), std::string::npos);
  EXPECT_NE(Get(site, "/search").Body.find("action=\"/board/logbook/search\""),
            std::string::npos);
}

TEST_F(SiteTest, ALabelEndingInAColonGetsNoSecondOne) {
  SiteSettings settings = MakeSite().Settings();
  settings.Labels[0] = "Entry #:";
  settings.Labels[2] = "Name";
  Site site(settings);
  const std::string feed = Get(site, "/feed.atom").Body;
  // A label that already ends in ":" is followed by one space and the value, as in "Entry #:
  // 00004".
  EXPECT_NE(feed.find("Entry #: 00004\n"), std::string::npos) << feed;
  EXPECT_EQ(feed.find("::"), std::string::npos) << feed;
  // A label without a colon gets one added, as in "Name: Plain 3".
  EXPECT_NE(feed.find("Name: Plain 3\n"), std::string::npos) << feed;
  const std::string page = Get(site, "/entry/4").Body;
  EXPECT_EQ(page.find("::"), std::string::npos) << page;
}

}  // namespace
}  // namespace ravlet
