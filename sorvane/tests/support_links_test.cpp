/*
 * Checks how a contact and a problem text become call, text and mail links and a clipboard text,
 * by calling the functions directly and comparing whole strings. The message is a fixed greeting
 * plus the problem, cut to a limit; the text and mail links carry it percent-encoded, and the
 * clipboard carries it plain, followed by the contact.
 */
#include "support_links.hpp"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

const std::string kMessage = "Hi, VEK Kestrune needs help: ";
const std::string kEncodedMessage = "Hi%2C%20VEK%20Kestrune%20needs%20help%3A%20";
const std::string kEncodedSubject = "VEK%20Kestrune%20help";

// Unset and empty differ: a name alone gives no links, but an empty phone string counts as a
// phone.
TEST(SupportLinks, NeedAPhoneOrAnEmail) {
  EXPECT_FALSE(support_links({}, "x").has_value());
  EXPECT_FALSE(support_links({"Ann", std::nullopt, std::nullopt}, "x").has_value());
  EXPECT_TRUE(support_links({std::nullopt, "", std::nullopt}, "x").has_value());
}

TEST(SupportLinks, FieldsFollowTheContact) {
  struct Case {
    const char* name;
    SupportContact contact;
    std::string problem;
    std::string label;
    std::optional<std::string> call, text, email;
    std::string clipboard;
  };
  // The address goes into the mail link as it is, even with a space or a plus; only subject and
  // body are encoded. An unset name becomes `Support`, while an empty one stays empty and leaves a
  // clipboard line that begins with a colon.
  const std::vector<Case> cases = {
      {"email only",
       {"Ann", std::nullopt, "ann+help@example.com"},
       "disk full",
       "Ann",
       std::nullopt,
       std::nullopt,
       "mailto:ann+help@example.com?subject=" + kEncodedSubject + "&body=" + kEncodedMessage +
           "disk%20full",
       kMessage + "disk full\nann+help@example.com"},
      {"phone only, name unset",
       {std::nullopt, "(555) 123-4567", std::nullopt},
       "",
       "Support",
       "tel:+15551234567",
       "sms:+15551234567&body=" + kEncodedMessage,
       std::nullopt,
       kMessage + "\nSupport: (555) 123-4567"},
      {"both, empty name kept",
       {"", "555 1234", "a b@x.org"},
       "a b+c/\xc3\xa9",
       "",
       "tel:5551234",
       "sms:5551234&body=" + kEncodedMessage + "a%20b%2Bc%2F%C3%A9",
       "mailto:a b@x.org?subject=" + kEncodedSubject + "&body=" + kEncodedMessage +
           "a%20b%2Bc%2F%C3%A9",
       kMessage + "a b+c/\xc3\xa9\n: 555 1234\na b@x.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto links = support_links(c.contact, c.problem);
    ASSERT_TRUE(links.has_value());
    EXPECT_EQ(links->label, c.label);
    EXPECT_EQ(links->call, c.call);
    EXPECT_EQ(links->text, c.text);
    EXPECT_EQ(links->email, c.email);
    EXPECT_EQ(links->clipboard, c.clipboard);
  }
}

TEST(SupportLinks, PhoneNumbers) {
  struct Case {
    std::string phone;
    std::string call;
  };
  // Only digits survive, plus a leading `+` even after blanks. Ten digits without a plus gain
  // `+1`; the seven of 555-1234 and the eleven of 15551234567 gain nothing.
  const std::vector<Case> cases = {
      {"(555) 123-4567", "tel:+15551234567"},
      {"+44 20 7946 0958", "tel:+442079460958"},
      {" \t+1 (555) 123-4567", "tel:+15551234567"},
      {"15551234567", "tel:15551234567"},
      {"555-1234", "tel:5551234"},
      {"call me", "tel:"},
      {"1-800-FLOWERS", "tel:1800"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phone);
    auto links = support_links({std::nullopt, c.phone, std::nullopt}, "");
    ASSERT_TRUE(links.has_value());
    EXPECT_EQ(links->call, c.call);
  }
}

TEST(SupportLinks, MessageIsCutTo400Characters) {
  // Two-byte characters show that the cut counts characters, not bytes.
  std::string problem;
  for (int k = 0; k < 1000; ++k) problem += "\xc3\xa9";
  auto links = support_links({std::nullopt, "555", "a@b.c"}, problem);
  ASSERT_TRUE(links.has_value());
  std::string message = kMessage;
  // The greeting is 29 ASCII characters, so 371 two-byte ones fill it up to 400; a cut at 400
  // bytes would keep only 185 of them.
  for (size_t k = kMessage.size(); k < 400; ++k) message += "\xc3\xa9";
  EXPECT_EQ(links->clipboard, message + "\nSupport: 555\na@b.c");
  // The cut comes before the encoding, so no escape is split.
  EXPECT_EQ(links->text, "sms:555&body=" + percent_encode(message));
  EXPECT_EQ(links->email,
            "mailto:a@b.c?subject=" + kEncodedSubject + "&body=" + percent_encode(message));
}

TEST(SupportLinks, PercentEncodingKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode("a b+c/\xc3\xa9"), "a%20b%2Bc%2F%C3%A9");
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  // The length is given because the text begins with a NUL, where the constructor would otherwise
  // stop.
  EXPECT_EQ(percent_encode(std::string("\0\n%\xff", 4)), "%00%0A%25%FF");
}

TEST(SupportLinks, JsonFormKeepsFieldOrderAndNulls) {
  auto links = support_links({"Ann", std::nullopt, "a@b.c"}, "x");
  ASSERT_TRUE(links.has_value());
  ordered_json doc = support_links_json(*links);
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"label", "call", "text", "email", "clipboard"}));
  // Links that don't apply stay in the document as null instead of being left out.
  EXPECT_TRUE(doc["call"].is_null());
  EXPECT_TRUE(doc["text"].is_null());
  EXPECT_EQ(doc["email"], *links->email);
}

}  // namespace
}  // namespace sorvane
