/*
 * Tests reading property lists in their binary, XML and text forms through one set of values. The
 * form is told from the content, then parse_plist returns a value or nothing; damaged input never
 * throws in these tests. Helpers supply a whole XML document and two binary ones, and the first
 * binary document is matched by an XML twin so that both readers can be held to the same answers.
 * The last test goes through real files, including one that could block.
 */
#include "foundation/plist.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "sandbox.hpp"

namespace sorvane {
namespace {

using Kind = PlistValue::Kind;

// The body goes straight inside the plist element, so it must be exactly one value, such as
// "<dict/>".
std::string xml_doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
         "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>\n";
}

// A binary property list {"CFBundleShortVersionString": "14.1", "n": -5, "ok": true}, as
// macOS writes it.
std::string binary_doc() {
  const unsigned char bytes[] = {
      0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd3, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
      0x5f, 0x10, 0x1a, 'C',  'F',  'B',  'u',  'n',  'd',  'l',  'e',  'S',  'h',  'o',  'r',
      't',  'V',  'e',  'r',  's',  'i',  'o',  'n',  'S',  't',  'r',  'i',  'n',  'g',  0x51,
      'n',  0x52, 'o',  'k',  0x54, '1',  '4',  '.',  '1',  0x13, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xfb, 0x09, 0x08, 0x0f, 0x2c, 0x2e, 0x31, 0x36, 0x3f, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
  // The length is given because the bytes contain zeros; built from the pointer alone, the string
  // would end at the first one.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// {"k\0é": "v"}: a key holding U+0000, stored as UTF-16.
std::string binary_nul_key() {
  const unsigned char bytes[] = {0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02,
                                 0x63, 0x00, 0x6b, 0x00, 0x00, 0x00, 0xe9, 0x51, 0x76, 0x08, 0x0b,
                                 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST(Plist, EveryFormIsToldFromItsContent) {
  struct Case {
    const char* name;
    std::string bytes;
    PlistForm form;
  };
  // The first character doesn't settle it: "<0fbd77>" opens with the same bracket as XML but is
  // data in the text form. A byte order mark and blank lines before the markup must not hide XML
  // either.
  const Case cases[] = {
      {"binary", binary_doc(), PlistForm::Binary},
      {"xml declaration", xml_doc("<dict/>"), PlistForm::Xml},
      {"xml after BOM and blank lines", "\xEF\xBB\xBF\n\n<plist><dict/></plist>", PlistForm::Xml},
      {"doctype first", "<!DOCTYPE plist><plist><true/></plist>", PlistForm::Xml},
      {"text dictionary", "{ a = b; }", PlistForm::Text},
      {"text data at the top", "<0fbd77>", PlistForm::Text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detect_plist_form(c.bytes), c.form);
  }
}

TEST(Plist, BinaryAndXmlGiveTheSameValues) {
  const std::string xml = xml_doc(
      "<dict><key>CFBundleShortVersionString</key><string>14.1</string>"
      "<key>n</key><integer>-5</integer><key>ok</key><true/></dict>");
  // The same checks run on both forms, so a difference between the two readers shows up as a
  // failure for one of them.
  for (const std::string& bytes : {binary_doc(), xml}) {
    auto v = parse_plist(bytes);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->is(Kind::Dict));
    EXPECT_EQ(v->find_string("CFBundleShortVersionString"), "14.1");
    ASSERT_TRUE(v->find("n"));
    EXPECT_EQ(v->find("n")->kind, Kind::Integer);
    EXPECT_EQ(v->find("n")->integer, -5);
    ASSERT_TRUE(v->find("ok"));
    EXPECT_TRUE(v->find("ok")->boolean);
    EXPECT_FALSE(v->find_string("n"));  // a number is not a string
    EXPECT_FALSE(v->find("missing"));
  }
}

TEST(Plist, TextFormValues) {
  // In Escaped, \101 is octal for 65, the letter A. \U00e9 is one UTF-16 unit, two bytes in UTF-8.
  // \UD83D\UDCF7 is a surrogate pair that must be joined into U+1F4F7 before encoding, giving four
  // bytes; converting each half alone would give invalid UTF-8. The array ends with a comma and
  // the last entry lacks its semicolon, and both are accepted.
  auto v = parse_plist(
      "// comment\n{\n  CFBundleExecutable = \"Adobe Lightroom Classic\";\n"
      "  LSMinimumSystemVersion = 13.0.0; /* unquoted */\n"
      "  Escaped = \"tab\\t \\\"q\\\" \\101 \\U00e9 \\UD83D\\UDCF7\";\n"
      "  Types = ( lrcat, \"a b\", { k = v; }, );\n"
      "  Icon = <0fbd 77>;\n"
      "  Last = x\n}\n");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->is(Kind::Dict));
  EXPECT_EQ(v->find_string("CFBundleExecutable"), "Adobe Lightroom Classic");
  EXPECT_EQ(v->find_string("LSMinimumSystemVersion"), "13.0.0");
  EXPECT_EQ(v->find_string("Escaped"), "tab\t \"q\" A \xC3\xA9 \xF0\x9F\x93\xB7");
  const PlistValue* types = v->find("Types");
  ASSERT_TRUE(types);
  // The comma at the end adds no empty fourth item.
  ASSERT_EQ(types->items.size(), 3u);
  EXPECT_EQ(types->items[1].text, "a b");
  EXPECT_EQ(types->items[2].find_string("k"), "v");
  ASSERT_TRUE(v->find("Icon"));
  EXPECT_EQ(v->find("Icon")->kind, Kind::Data);
  // The space between the hex digits is skipped: 0fbd 77 gives three bytes, kept as raw text.
  EXPECT_EQ(v->find("Icon")->text, "\x0f\xbd\x77");
  EXPECT_EQ(v->find_string("Last"), "x");
}

TEST(Plist, TextFormWithoutBracesIsOneDictionary) {
  auto v = parse_plist("Name = \"Strings file\";\nOther = value;\nName = again;\n");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->is(Kind::Dict));
  // Three assignments but two names, so the repeated key replaces its value instead of adding an
  // entry.
  EXPECT_EQ(v->keys.size(), 2u);
  EXPECT_EQ(v->find_string("Name"), "again");  // a key given twice keeps its last value
}

TEST(Plist, DamagedInputGivesNothing) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The 600 brackets are balanced, so only the depth can be the reason for refusing them. A reader
  // that recursed without a limit could run out of stack on such input.
  std::string deep(600, '(');
  deep += std::string(600, ')');
  // Each text case breaks one rule of the form, so a failure points at the check that was lost. In
  // the XML case with a NUL, the length 60 covers the whole literal; without it the string would
  // stop after the x and test a document cut short instead.
  const Case cases[] = {
      {"empty", ""},
      {"only a comment", "// nothing\n"},
      {"unclosed dictionary", "{ a = b;"},
      {"missing equals", "{ a b; }"},
      {"missing separator", "{ a = b c = d; }"},
      {"unclosed string", "{ a = \"b; }"},
      {"unclosed comment", "{ a = b; /* }"},
      {"odd hex digits", "<abc>"},
      {"text after the value", "( a ) b"},
      {"nested too deep", deep},
      {"binary cut short", binary_doc().substr(0, 40)},
      {"xml cut short", "<?xml version=\"1.0\"?><plist><dict><key>a</key>"},
      // Texts holding NUL would make libplist abort the process instead of failing.
      {"xml with a NUL",
       std::string("<plist><dict><key>a</key><string>x\0y</string></dict></plist>", 60)},
      {"binary key with U+0000", binary_nul_key()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse_plist(c.bytes));
  }
}

TEST(Plist, XmlOnlyReaderRefusesOtherForms) {
  // This input and the next are well formed, so they are refused for their form and not for
  // damage.
  EXPECT_FALSE(parse_xml_plist("{ a = b; }"));
  EXPECT_FALSE(parse_xml_plist(binary_doc()));
  EXPECT_TRUE(parse_xml_plist(xml_doc("<dict/>")));
}

TEST(Plist, ReadsFilesButNotFifos) {
  testkit::Sandbox box;
  const fs::path file = box.write_file("Info.plist", "{ CFBundleExecutable = Lightroom; }");
  auto v = read_plist_file(file);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find_string("CFBundleExecutable"), "Lightroom");
  EXPECT_FALSE(read_plist_file(box.root() / "missing.plist"));
  const fs::path fifo = box.root() / "fifo.plist";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a reader
  // that opened it plainly would hang the test run instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_plist_file(fifo));  // returns at once instead of waiting for a writer
}

}  // namespace
}  // namespace sorvane
