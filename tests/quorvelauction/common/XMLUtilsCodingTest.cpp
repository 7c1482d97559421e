#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Exceptions.h"
#include "quorvelauction/common/XMLUtils.h"

using quorvelauction::common::XMLUtils;

namespace {

using Case = std::pair<std::string, std::string>;

TEST(XMLUtilsCoding, Escape) {
  const Case cases[] = {
      {"a b", "a+b"},
      {"\xC3\xA4", "%C3%A4"},
      {"\xE2\x82\xAC", "%E2%82%AC"},
      {"x-y.z", "x%2Dy%2Ez"},
      {"_*~", "%5F%2A%7E"},
      {"\n", "%0A"},
      {"", ""},
      {"Az09", "Az09"},
      {"\xF0\x9F\x98\x80", "%3F%3F"},  // outside the BMP: two lone halves
      {"a=b&c", "a%3Db%26c"},
      // ASCII text takes a short way; text with any other byte the full one.
      {"ab \xC3\xA4", "ab+%C3%A4"},
      {"\x7F~", "%7F%7E"},
      {std::string("\0z", 2), "%00z"},
      {"a\xFF", "a%EF%BF%BD"},  // a stray byte is U+FFFD
      // Runs of letters and digits between escaped characters, at either end.
      {"=ab", "%3Dab"},
      {"ab=", "ab%3D"},
      {"func=echo a0=hello", "func%3Decho+a0%3Dhello"},
      {"==  ", "%3D%3D++"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(XMLUtils::escape(in), out) << in;
}

TEST(XMLUtilsCoding, Unescape) {
  const Case cases[] = {
      {"a+b%21", "a b!"},
      {"+x+", "x"},
      {"%E2%82%AC", "&euro;"},
      {"'it''", "it'"},
      {"'", ""},
      {"  x  ", "x"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%c3%a4", "\xC3\xA4"},
      {"\xC3\xA4+%C3%A4", "\xC3\xA4 \xC3\xA4"},
      {"%09a%0A", "a"},
      {"%27x%27", "x"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(XMLUtils::unescape(in), out) << in;
  EXPECT_EQ(XMLUtils::unescape(std::optional<std::string>()), "");
  for (const char* bad : {"100%", "%4", "%G1", "a%zzb"})
    EXPECT_THROW(XMLUtils::unescape(bad), platform::IllegalArgumentException) << bad;
}

TEST(XMLUtilsCoding, EncodeXmlAndHtml) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      // input, encodeXML, encodeHtml
      {"a<b & c", "a&lt;b &amp; c", "a&lt;b &amp; c"},
      {"\"", "&quot;", "&quot;"},
      {"it's", "it's", "it&#039;s"},
      {"a\\b", "a\\b", "a&#092;b"},
      {"", "", "&nbsp;"},
      {"\t\n\r\x01\xC3\xA4>", "\t\n\r\x01\xC3\xA4&gt;", "\t\n\r\x01\xC3\xA4&gt;"},
  };
  for (const auto& [in, xml, html] : cases) {
    EXPECT_EQ(XMLUtils::encodeXML(in), xml) << in;
    EXPECT_EQ(XMLUtils::encodeHtml(in), html) << in;
  }
  EXPECT_EQ(XMLUtils::encodeXML(std::optional<std::string>()), "");
  EXPECT_EQ(XMLUtils::encodeHtml(std::optional<std::string>()), "&nbsp;");
}

TEST(XMLUtilsCoding, EscapeUmlaut) {
  EXPECT_EQ(XMLUtils::escapeUmlaut("Gr\xC3\xB6\xC3\x9F" "e"), "Gr&ouml;&szlig;e");
  EXPECT_EQ(XMLUtils::escapeUmlaut("\xC3\xA4\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C & x"),
            "&auml;&uuml;&Auml;&Ouml;&Uuml; & x");
}

TEST(XMLUtilsCoding, HtmlToText) {
  const Case cases[] = {
      {"<b>Hallo</b> Welt", "Hallo  Welt"},
      {"&lt;b&gt;x", "<b>x"},
      {"'<i>x</i>'", " x "},
      {"a < b", "a < b"},
      {"a <br\n/> b", "a   b"},
      {"x <!-- c --> y <", "x   y <"},
      {"5&euro; &amp; &nbsp;", "5\xE2\x82\xAC &amp; &nbsp;"},
      {"  'quoted'  ", "quoted"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(XMLUtils::htmlToText(in), out) << in;
}

// What ISO-8859-1 holds is written byte for byte; anything else as one
// reference per code point, so that no character turns into "?".
TEST(XMLUtilsCoding, Latin1Page) {
  const Case cases[] = {
      {"<p>sch\xC3\xB6n \xC2\xBD \xC3\xBF</p>", "<p>sch\xF6n \xBD \xFF</p>"},
      {"\xE2\x80\x9EJugendstil\xE2\x80\x9C \xE2\x80\x93 \xE2\x99\xA5", "&#8222;Jugendstil&#8220; &#8211; &#9829;"},
      {"5 \xE2\x82\xAC", "5 &#8364;"},
      {"\xF0\x9D\x84\x9E", "&#119070;"},  // outside the BMP: one character
      {"&#8222; &euro;", "&#8222; &euro;"},
      {"a\xFF\xC3", "a??"},  // not UTF-8
      {std::string("\0", 1), std::string("\0", 1)},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(XMLUtils::latin1Page(in), out) << in;
}

}  // namespace

namespace {

// Coded in pieces, a text gives what it gives coded whole, whatever bytes
// fall where a piece is cut: characters of every length, malformed and
// truncated sequences and long runs of continuation bytes.
TEST(XMLUtilsCoding, CodingInPiecesGivesTheWholeCoding) {
  const std::string units[] = {"a", " ", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\x80",
                               "\xE2\x82", "\xF0\x9F", "&", "<", "\"", "'", "\\", "\x80\x80\x80\x80\x80"};
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const size_t length = 20000 + next() % 50000;
    while (text.size() < length) text += units[(next() >> 8) % std::size(units)];
    std::string escaped, encoded;
    XMLUtils::escapeInPieces(text, [&](std::string_view piece) { escaped.append(piece); });
    XMLUtils::encodeHtmlInPieces(text, [&](std::string_view piece) { encoded.append(piece); });
    ASSERT_EQ(escaped, XMLUtils::escape(text)) << "round " << round;
    ASSERT_EQ(encoded, XMLUtils::encodeHtml(text)) << "round " << round;
  }
  std::string empty;
  XMLUtils::encodeHtmlInPieces("", [&](std::string_view piece) { empty.append(piece); });
  EXPECT_EQ(empty, "&nbsp;");
}

}  // namespace
