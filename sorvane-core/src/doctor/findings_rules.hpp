#pragma once
// The judging rules behind judge_report, family by family, and the small readers they
// share. Every rule reads facts already in the report; none runs a program, touches a
// file or fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doctor/fixes.hpp"
#include "doctor/report.hpp"

namespace sorvane {

// A finding without a fix text or actions unless they are given.
Finding finding(std::string id, std::string level, std::string title, std::string detail,
                std::optional<std::string> fix = std::nullopt,
                std::vector<FindingAction> actions = {});

// Builders of the two kinds of button a finding offers.
FindingAction reveal_action(std::string id, std::string label);
FindingAction trash_action(std::string id, std::string label, std::string confirm);

// A fraction in its shortest decimal form without a trailing ".0" (12.0 gives "12",
// 7.5 gives "7.5"); "nan" and "inf" for values that are not finite.
std::string short_decimal(double value);

// "once" for 1, "{} times" otherwise.
std::string count_words(uint64_t count);

// The families, each appending its findings in their building order.
void judge_drives(const std::vector<VolumeInfo>& volumes, std::vector<Finding>& out);
void judge_catalog(const CatalogInfo& catalog, const std::vector<VolumeInfo>& volumes,
                   const LightroomInfo& lightroom, std::vector<Finding>& out);
void judge_camera_raw(const CameraRawCache& cache, std::vector<Finding>& out);
void judge_mac(const MachineInfo& machine, const CrashSummary& crashes, std::vector<Finding>& out);
void judge_lightroom(const LightroomInfo& lightroom, const MachineInfo& machine,
                     std::vector<Finding>& out);
void judge_adobe(const std::vector<AdobeProcess>& processes, std::vector<Finding>& out);
void judge_crashes(const CrashSummary& crashes, std::vector<Finding>& out);

// The part before the first ".", trimmed, as an unsigned 32-bit decimal (one leading
// "+" allowed); nothing when it is empty, holds anything else or is too large.
std::optional<uint32_t> major_version(std::string_view text);
// Every "."-separated piece read like major_version, a piece that does not read
// counting as 0. Never empty.
std::vector<uint32_t> version_parts(std::string_view text);
// Piece by piece from the left; when one list is a prefix of the other, the shorter
// one is older (14 is older than 14.0).
bool version_older(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// "{name} ({crashes})" for each crashing Adobe program other than Lightroom Classic.
std::vector<std::string> crashing_adobe_apps(const std::vector<AppCrashCount>& by_app);

// "problem" before "warning" before "info" before every other word (compared exactly).
bool level_order(std::string_view a, std::string_view b);
// True when a finding whose id starts with `prefix` has a level other than "ok".
bool needs_attention(const std::vector<Finding>& findings, std::string_view prefix);

}  // namespace sorvane
