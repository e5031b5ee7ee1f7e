#include "foundation/disk_faults.hpp"

#include <utility>

namespace sorvane::disk_faults {

namespace {

Rule& current() {
  static Rule rule;
  return rule;
}

}  // namespace

void arm(Rule rule) { current() = std::move(rule); }

void disarm() { current() = nullptr; }

int injected(Call call, int fd) {
  const Rule& rule = current();
  return rule ? rule(call, fd) : 0;
}

}  // namespace sorvane::disk_faults
