#pragma once
// Ready-made links to the person who supports the user: a call, a text message and an
// e-mail carrying the problem, plus one text for the clipboard.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_output.hpp"
#include "foundation/settings.hpp"

namespace sorvane {

struct SupportLinks {
  std::string label;                 // the contact's name as stored, "Support" when unset
  std::optional<std::string> call;   // "tel:+15551234567"; unset without a phone
  std::optional<std::string> text;   // "sms:{number}&body={message}"; unset without a phone
  std::optional<std::string> email;  // "mailto:{address}?subject=..&body=.."; unset without e-mail
  std::string clipboard;             // message, then "\n{label}: {phone}", then "\n{email}"
};

// None when the contact has neither a phone nor an e-mail, whatever its name.
// Pure: reads no file, starts nothing, never fails. The message is cut to 400 characters.
std::optional<SupportLinks> support_links(const SupportContact& contact, std::string_view problem);

// The record form: members label, call, text, email, clipboard in that order; unset is null.
ordered_json support_links_json(const SupportLinks& links);

// Bytes other than A-Z a-z 0-9 - . _ ~ become %XX (upper-case hex), taken byte by byte.
std::string percent_encode(std::string_view text);

}  // namespace sorvane
