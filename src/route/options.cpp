/*
 * Parses a JSON options body and applies its members onto a copy of the current options. The copy
 * is returned only when every recognised member passes. FieldNames lists the accepted keys in the
 * order of the Field enum, and the field found for a key is switched on as a Field. InRange turns
 * a member into an integer and checks it against inclusive bounds.
 */
#include "route/options.h"

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "route/json_fields.h"

namespace vantorix::route {

using nlohmann::ordered_json;

namespace {

// Each enumerator is the position of its key in FieldNames, so a new key must be added to both
// lists at the same position.
enum Field : size_t { kDiv, kCap, kTask, kWork, kRec, kAdd };

const std::vector<std::string_view>& FieldNames() {
  static const std::vector<std::string_view> names = {"div", "cap", "task", "work", "rec", "add"};
  return names;
}

// Gives nullopt both when the value is not an integer and when it lies outside [lo, hi]: with lo 1
// and hi 1024, the values 0 and 1025 fail while 1 and 1024 pass.
std::optional<int64_t> InRange(const ordered_json& v, int64_t lo, int64_t hi) {
  const auto n = detail::AsInt64(v);
  if (!n || *n < lo || *n > hi) return std::nullopt;
  return n;
}

}  // namespace

std::optional<DownloaderOptions> ApplyOptions(const std::string& body, const DownloaderOptions& current) {
  ordered_json doc;
  try {
    doc = ordered_json::parse(body);
  } catch (const ordered_json::exception&) {
    return std::nullopt;
  }
  if (!doc.is_object()) return std::nullopt;
  // Changes go to a copy, so in {"div":4,"cap":0} the bad cap also discards the accepted div.
  DownloaderOptions next = current;
  for (const auto& [key, v] : doc.items()) {
    const auto field = detail::FieldFor(key, FieldNames());
    // Unknown keys and null values are skipped, not refused.
    if (!field || v.is_null()) continue;
    std::optional<int64_t> n;
    switch (*field) {
      case kDiv:
        if (!(n = InRange(v, 1, kMaxDivided))) return std::nullopt;
        next.Divided = *n;
        break;
      case kCap:
        if (!(n = InRange(v, 1, kMaxQueueCapacity))) return std::nullopt;
        next.CapPipe = *n;
        break;
      case kTask:
        if (!(n = InRange(v, 1, kMaxQueueCapacity))) return std::nullopt;
        next.TaskQueue = *n;
        break;
      case kWork:
        // Unlike the other three integers, work may be 0.
        if (!(n = InRange(v, 0, kMaxWorkers))) return std::nullopt;
        next.WorkerMax = *n;
        break;
      case kRec:
      case kAdd:
        // A number such as 1 is refused here rather than taken as true.
        if (!v.is_boolean()) return std::nullopt;
        (*field == kRec ? next.Recover : next.AddModel) = v.get<bool>();
        break;
      default:
        break;
    }
  }
  return next;
}

}  // namespace vantorix::route
