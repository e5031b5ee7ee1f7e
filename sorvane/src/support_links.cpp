/*
 * Builds call, text and e-mail links plus a clipboard text from a support contact and a problem
 * description. One shortened message is made first and shared by all of them, percent-encoded
 * inside links and plain on the clipboard.
 */
#include "support_links.hpp"

#include <fmt/format.h>

#include "foundation/text.hpp"

namespace sorvane {

namespace {

constexpr std::string_view kAppName = "VEK Kestrune";
constexpr size_t kMessageLimit = 400;

// The first `limit` characters of valid UTF-8 text.
std::string first_characters(const std::string& text, size_t limit) {
  // Counts the bytes that start a character and cuts just before the one past the limit, so no
  // character is split. With limit 2, "aéb" stops at "b" and returns "aé", three bytes long.
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (count == limit) return text.substr(0, i);
    ++count;
  }
  return text;
}

std::string phone_number(const std::string& phone) {
  std::string digits;
  for (char c : phone)
    if (c >= '0' && c <= '9') digits += c;
  // A leading plus marks a number that already has its country code. Otherwise ten digits are
  // taken as lacking one and get +1, so "(555) 123-4567" becomes "+15551234567"; other lengths
  // stay bare digits.
  if (trim_ascii(phone).starts_with('+')) return "+" + digits;
  if (digits.size() == 10) return "+1" + digits;
  return digits;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Plain char may be signed; without the cast a byte above 0x7F could turn negative and index
    // outside kHex. 0xC3 gives "%C3".
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::optional<SupportLinks> support_links(const SupportContact& contact, std::string_view problem) {
  if (!contact.phone && !contact.email) return std::nullopt;
  // Cutting by characters needs well-formed text; a stray byte becomes U+FFFD first.
  std::string message = first_characters(
      lossy_utf8(fmt::format("Hi, {} needs help: {}", kAppName, problem)), kMessageLimit);

  SupportLinks links;
  links.label = contact.name.value_or("Support");
  links.clipboard = message;
  if (contact.phone) {
    std::string number = phone_number(*contact.phone);
    links.call = "tel:" + number;
    links.text = fmt::format("sms:{}&body={}", number, percent_encode(message));
    // The clipboard shows the phone as stored, not the reduced digits used in the links.
    links.clipboard += fmt::format("\n{}: {}", links.label, *contact.phone);
  }
  if (contact.email) {
    links.email =
        fmt::format("mailto:{}?subject={}&body={}", *contact.email,
                    percent_encode(fmt::format("{} help", kAppName)), percent_encode(message));
    links.clipboard += "\n" + *contact.email;
  }
  return links;
}

ordered_json support_links_json(const SupportLinks& links) {
  const auto optional = [](const std::optional<std::string>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
  };
  ordered_json doc = ordered_json::object();
  doc["label"] = links.label;
  doc["call"] = optional(links.call);
  doc["text"] = optional(links.text);
  doc["email"] = optional(links.email);
  doc["clipboard"] = links.clipboard;
  return doc;
}

}  // namespace sorvane
