#pragma once
// Small real image files built from bytes, and reading metadata back with ExifTool, for
// the tests of send-photos and its metadata writer.

#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sandbox.hpp"

namespace phototest {

namespace fs = std::filesystem;

inline constexpr const char* kExiftool = "/usr/bin/exiftool";

// A 1x1 grey baseline JPEG: one quantisation table, one-code Huffman tables, a single
// block whose DC difference is 0 followed by end-of-block.
inline std::string tiny_jpeg() {
  std::string b = "\xFF\xD8";
  b += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
  b += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  b += std::string("\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13);
  std::string bits(16, '\0');
  bits[0] = '\x01';
  b += std::string("\xFF\xC4\x00\x14\x00", 5) + bits + std::string("\x00", 1);  // DC: cat 0
  b += std::string("\xFF\xC4\x00\x14\x10", 5) + bits + std::string("\x00", 1);  // AC: EOB
  b += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  b += "\x3F";  // "0" (DC), "0" (EOB), padded with ones
  b += "\xFF\xD9";
  return b;
}

inline uint32_t crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A 1x1 8-bit greyscale PNG whose pixel data is one stored deflate block.
inline std::string tiny_png() {
  const std::string ihdr("\x00\x00\x00\x01\x00\x00\x00\x01\x08\x00\x00\x00\x00", 13);
  const std::string idat("\x78\x01\x01\x02\x00\xFD\xFF\x00\x00\x00\x02\x00\x01", 13);
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
         png_chunk("IEND", "");
}

// What ExifTool reads back from a file's XMP.
struct Xmp {
  std::optional<int> rating;
  std::vector<std::string> subject;
  std::optional<std::string> title;
  std::optional<std::string> description;
};

inline Xmp read_xmp(const testkit::Sandbox& sb, const fs::path& file) {
  testkit::RunResult r =
      sb.run_program(kExiftool, {"-j", "-n", "-XMP-xmp:Rating", "-XMP-dc:Subject", "-XMP-dc:Title",
                                 "-XMP-dc:Description", file.string()});
  if (r.exit_code != 0)
    throw std::runtime_error("exiftool failed on " + file.string() + ": " + r.err);
  const nlohmann::json doc = nlohmann::json::parse(r.out).at(0);
  Xmp xmp;
  if (doc.contains("Rating")) xmp.rating = doc["Rating"].get<int>();
  if (doc.contains("Subject")) {
    const auto& s = doc["Subject"];
    if (s.is_array()) {
      for (const auto& k : s)
        xmp.subject.push_back(k.is_string() ? k.get<std::string>() : k.dump());
    } else {
      xmp.subject.push_back(s.is_string() ? s.get<std::string>() : s.dump());
    }
  }
  const auto text = [&](const char* key) -> std::optional<std::string> {
    if (!doc.contains(key)) return std::nullopt;
    return doc[key].is_string() ? doc[key].get<std::string>() : doc[key].dump();
  };
  xmp.title = text("Title");
  xmp.description = text("Description");
  return xmp;
}

}  // namespace phototest
