/*
 * Turns JSON parse events into app records. The same reader serves a reply as it is parsed and a
 * JSON value replayed by the decode functions. Its event handlers feed the raw copy when one is
 * kept and pass values to onValue, which places them by depth and by the slot the last key chose.
 * Closing braces finish first the plan and then the record, so depth_, skipTo_ and slot_ have to
 * stay in step across the handlers. The take functions hand out the result and belong after the
 * last event.
 */
#include "api/records.h"

#include <utility>

#include "api/url.h"
#include "console/sanitize.h"
#include "util/json_decode.h"

namespace kest {
namespace {

using nlohmann::json;

enum class Kind { Text, Integer, Plan };

// One member the decoder reads, in the order a mistyped one is reported: the app's members,
// the plan's three within them.
struct Slot {
  std::string_view key;
  Kind kind;
  bool inPlan;
  // For a Text or Integer member exactly one of these four pointers is set, picked by kind and
  // inPlan; for the plan itself all four are null. onValue goes by the same two fields before it
  // dereferences one.
  std::string ContainerApp::*appText;
  long long ContainerApp::*appNumber;
  std::string AppPlan::*planText;
  long long AppPlan::*planNumber;
};

constexpr Slot appText(std::string_view key, std::string ContainerApp::*field) {
  return {key, Kind::Text, false, field, nullptr, nullptr, nullptr};
}
constexpr Slot appNumber(std::string_view key, long long ContainerApp::*field) {
  return {key, Kind::Integer, false, nullptr, field, nullptr, nullptr};
}
constexpr Slot planText(std::string_view key, std::string AppPlan::*field) {
  return {key, Kind::Text, true, nullptr, nullptr, field, nullptr};
}
constexpr Slot planNumber(std::string_view key, long long AppPlan::*field) {
  return {key, Kind::Integer, true, nullptr, nullptr, nullptr, field};
}

// The order decides which of several mistyped members is reported. The plan's members must
// directly follow the plan's own row, because onValue clears their problems by walking on from it
// until a row is not inPlan.
constexpr Slot kMembers[] = {
    appText("id", &ContainerApp::id),
    appText("name", &ContainerApp::name),
    appText("slug", &ContainerApp::slug),
    appText("state", &ContainerApp::state),
    appText("image", &ContainerApp::image),
    appText("image_tag", &ContainerApp::imageTag),
    appNumber("port", &ContainerApp::port),
    appNumber("replicas", &ContainerApp::replicas),
    appText("external_url", &ContainerApp::externalUrl),
    {"plan", Kind::Plan, false, nullptr, nullptr, nullptr, nullptr},
    planText("name", &AppPlan::name),
    planNumber("cpu", &AppPlan::cpu),
    planNumber("memory", &AppPlan::memory),
    appText("created_at", &ContainerApp::createdAt),
};
// A slot number indexes both this table and problems_, so a new row needs kSlots raised with it.
static_assert(std::size(kMembers) == AppListReader::kSlots);

// The key alone is not enough: "name" is slot 1 in the app and slot 10 in its plan.
int slotOf(std::string_view key, bool inPlan) {
  for (std::size_t i = 0; i < std::size(kMembers); ++i) {
    if (kMembers[i].inPlan == inPlan && kMembers[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

const char* expectedOf(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "a string";
    case Kind::Integer:
      return "a number";
    case Kind::Plan:
      return "an object";
  }
  return "";
}

}  // namespace

AppListReader::AppListReader(AppRaw raw) : AppListReader(raw, 1, ContainerApp{}) {}

AppListReader::AppListReader(AppRaw raw, int recordDepth, ContainerApp base)
    : raw_(raw), recordDepth_(recordDepth), base_(std::move(base)) {
  // raw is the caller's business when one record is decoded over a base.
  base_.raw = nullptr;
}

AppListReader AppListReader::forOneRecord(ContainerApp base) {
  return AppListReader(AppRaw::Drop, 0, std::move(base));
}

// app_, plan_ and problems_ are not touched, since beginRecord and the opening of a plan object
// set them afresh.
void AppListReader::restart() {
  started_ = false;
  topType_.clear();
  depth_ = 0;
  skipTo_ = -1;
  inRecord_ = false;
  inPlan_ = false;
  slot_ = -1;
  rawRecord_.take();
  apps_.clear();
  problem_.reset();
}

// A wrong type at the top is reported before a mistyped member. The apps are moved out, so this is
// called once per read.
Result<std::vector<ContainerApp>> AppListReader::take() {
  if (!topType_.empty()) return Error{"invalid response: expected a list as data, found " + topType_};
  if (problem_) return *problem_;
  return std::move(apps_);
}

Result<ContainerApp> AppListReader::takeOne() {
  if (problem_) return *problem_;
  return takeRecord();
}

// Without a record, as when the single value was null or a list, the base comes back with its raw
// record null.
ContainerApp AppListReader::takeRecord() {
  if (apps_.empty()) return base_;
  return std::move(apps_.back());
}

// Starting from a copy of base_ is what lets absent members keep their earlier values.
void AppListReader::beginRecord() {
  inRecord_ = true;
  inPlan_ = false;
  slot_ = -1;
  app_ = base_;
  problems_.fill({});
}

// With {"port": "80", "id": 5} the message names id, which has the lower slot, although port came
// first. A problem found in an earlier record is kept. The record is stored even when it has one,
// because takeRecord returns it regardless.
void AppListReader::endRecord() {
  inRecord_ = false;
  if (!problem_) {
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (problems_[i].empty()) continue;
      problem_ = Error{"invalid response: " + std::string(kMembers[i].key) + " is " +
                       std::string(problems_[i]) + ", expected " + expectedOf(kMembers[i].kind)};
      break;
    }
  }
  if (raw_ == AppRaw::Keep) app_.raw = rawRecord_.take();
  apps_.push_back(std::move(app_));
  app_ = ContainerApp{};
}

// Takes the depth before the container is counted: a list opened at depth 2 sets 2, raises the
// depth to 3, and its end brings back 2, which stops the skipping.
void AppListReader::skipValue() { skipTo_ = depth_; }

const char* AppListReader::typeNameOf(Value kind) {
  switch (kind) {
    case Value::Null:
      return "null";
    case Value::Boolean:
      return "a boolean";
    case Value::Number:
      return "a number";
    case Value::Text:
      return "a string";
    case Value::Object:
      return "an object";
    case Value::List:
      return "a list";
  }
  return "";
}

// Where a value lands: the top (the data itself), an entry of the list, a member of a record
// or of its plan. Containers that are not read are read past (skipValue).
void AppListReader::onValue(Value kind, std::string_view text, const json* number) {
  const bool container = kind == Value::Object || kind == Value::List;
  if (depth_ == 0 && !started_) {
    started_ = true;
    if (recordDepth_ == 0 && kind == Value::Object) {
      beginRecord();
      return;
    }
    if (recordDepth_ == 1 && kind == Value::List) return;
    // One record that is no object has no members; data that is no list holds no apps.
    if (recordDepth_ == 1 && kind != Value::Null) topType_ = typeNameOf(kind);
    if (container) skipValue();
    return;
  }
  if (!inRecord_) {
    // An entry of the list: only an object is an app.
    if (depth_ == recordDepth_ && kind == Value::Object) {
      beginRecord();
    } else if (container) {
      skipValue();
    }
    return;
  }
  // In a list, an app's members lie at depth 2 and its plan's at 3; for a single record at 1 and
  // 2.
  const int memberDepth = recordDepth_ + (inPlan_ ? 2 : 1);
  // Reading past the container of an unread member keeps an "id" nested inside it from being taken
  // for the app's own.
  if (depth_ != memberDepth || slot_ < 0) {
    if (container) skipValue();
    return;
  }
  const auto at = static_cast<std::size_t>(slot_);
  const Slot& member = kMembers[at];
  const AppPlan basePlan = base_.plan.value_or(AppPlan{});
  problems_[at] = {};
  if (member.kind == Kind::Plan) {
    // A repeated plan replaces the one before, the problems of its members with it.
    for (std::size_t i = at + 1; i < kSlots && kMembers[i].inPlan; ++i) problems_[i] = {};
    app_.plan = base_.plan;
    if (kind == Value::Object) {
      // Starting from the base's plan lets a partial one merge: over cpu 500 and memory 256,
      // {"cpu": 1000} gives 1000 and 256. The result reaches app_ only when end_object closes the
      // plan.
      plan_ = basePlan;
      inPlan_ = true;
      return;
    }
  } else if (member.kind == Kind::Text && kind == Value::Text) {
    (member.inPlan ? plan_.*member.planText : app_.*member.appText) = sanitizeText(text);
    return;
  } else if (member.kind == Kind::Integer && kind == Value::Number) {
    if (member.inPlan) {
      plan_.*member.planNumber = decode::integerValue(*number, basePlan.*member.planNumber);
    } else {
      app_.*member.appNumber = decode::integerValue(*number, base_.*member.appNumber);
    }
    return;
  } else if (member.kind == Kind::Text) {
    // Missing or mistyped: the value it had before the record was read.
    (member.inPlan ? plan_.*member.planText : app_.*member.appText) =
        member.inPlan ? basePlan.*member.planText : base_.*member.appText;
  } else {
    (member.inPlan ? plan_.*member.planNumber : app_.*member.appNumber) =
        member.inPlan ? basePlan.*member.planNumber : base_.*member.appNumber;
  }
  // Null puts the field back to the base's value as a wrong type does, but is no error.
  if (kind != Value::Null) problems_[at] = typeNameOf(kind);
  if (container) skipValue();
}

// The builder has to see both braces of a record. So start_object calls onValue, which sets
// inRecord_, before it feeds the builder, and end_object feeds it before endRecord clears the
// flag.
bool AppListReader::keepsRaw() const { return raw_ == AppRaw::Keep && inRecord_; }

bool AppListReader::null() {
  if (keepsRaw()) rawRecord_.null();
  if (skipTo_ < 0) onValue(Value::Null);
  return true;
}

bool AppListReader::boolean(bool value) {
  if (keepsRaw()) rawRecord_.boolean(value);
  if (skipTo_ < 0) onValue(Value::Boolean);
  return true;
}

// The three number events wrap their value as JSON, so that onValue converts numbers in one place.
bool AppListReader::number_integer(number_integer_t value) {
  if (keepsRaw()) rawRecord_.number_integer(value);
  if (skipTo_ < 0) {
    const json number(value);
    onValue(Value::Number, {}, &number);
  }
  return true;
}

bool AppListReader::number_unsigned(number_unsigned_t value) {
  if (keepsRaw()) rawRecord_.number_unsigned(value);
  if (skipTo_ < 0) {
    const json number(value);
    onValue(Value::Number, {}, &number);
  }
  return true;
}

bool AppListReader::number_float(number_float_t value, const string_t& text) {
  if (keepsRaw()) rawRecord_.number_float(value, text);
  if (skipTo_ < 0) {
    const json number(value);
    onValue(Value::Number, {}, &number);
  }
  return true;
}

bool AppListReader::string(string_t& value) {
  if (skipTo_ < 0) onValue(Value::Text, value);
  if (keepsRaw()) rawRecord_.string(value);
  return true;
}

bool AppListReader::binary(binary_t& value) {
  // Never in a reply's text; kept only as the raw record has it.
  if (keepsRaw()) rawRecord_.binary(value);
  return true;
}

// The depth is raised only after onValue, which needs the depth at which the object itself stands.
bool AppListReader::start_object(std::size_t elements) {
  if (skipTo_ < 0) onValue(Value::Object);
  if (keepsRaw()) rawRecord_.start_object(elements);
  ++depth_;
  return true;
}

bool AppListReader::start_array(std::size_t elements) {
  if (skipTo_ < 0) onValue(Value::List);
  if (keepsRaw()) rawRecord_.start_array(elements);
  ++depth_;
  return true;
}

bool AppListReader::key(string_t& value) {
  if (skipTo_ < 0 && inRecord_) {
    const int memberDepth = recordDepth_ + (inPlan_ ? 2 : 1);
    slot_ = depth_ == memberDepth ? slotOf(value, inPlan_) : -1;
  }
  if (keepsRaw()) rawRecord_.key(value);
  return true;
}

bool AppListReader::end_object() {
  if (keepsRaw()) rawRecord_.end_object();
  --depth_;
  // Inside a skipped value a closing brace only counts the depth; it must not be taken for the end
  // of a plan or record.
  if (skipTo_ >= 0) {
    if (depth_ == skipTo_) skipTo_ = -1;
    return true;
  }
  if (inPlan_ && depth_ == recordDepth_ + 1) {
    app_.plan = plan_;
    inPlan_ = false;
    slot_ = -1;
  } else if (inRecord_ && depth_ == recordDepth_) {
    endRecord();
  }
  return true;
}

// Outside a skipped value, the only list that closes here is the one holding the records.
bool AppListReader::end_array() {
  if (keepsRaw()) rawRecord_.end_array();
  --depth_;
  if (skipTo_ >= 0 && depth_ == skipTo_) skipTo_ = -1;
  return true;
}

bool AppListReader::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
  return false;
}

Result<ContainerApp> decodeContainerApp(const json& value) {
  AppListReader reader = AppListReader::forOneRecord(ContainerApp{});
  replayJson(value, reader);
  auto app = reader.takeOne();
  if (app) app->raw = value;
  return app;
}

Result<std::vector<ContainerApp>> decodeContainerApps(const json& value) {
  // The reader's take would refuse data that is neither a list nor null, so such a value is turned
  // into an empty list before it gets there.
  if (!value.is_array()) return std::vector<ContainerApp>{};
  AppListReader reader(AppRaw::Keep);
  replayJson(value, reader);
  return reader.take();
}

ContainerApp decodeContainerAppOver(ContainerApp base, const json& value) {
  // Moved out first, so that copying base into the reader does not copy the raw record as well.
  json raw = std::move(base.raw);
  AppListReader reader = AppListReader::forOneRecord(base);
  replayJson(value, reader);
  // A mistyped member leaves its field as it was: nothing here is refused.
  ContainerApp merged = reader.takeRecord();
  if (value.is_object()) {
    if (!raw.is_object()) raw = json::object();
    // Members are replaced whole and nulls are taken over too, so raw can hold null where the
    // decoded field keeps its old value.
    for (const auto& [key, member] : value.items()) raw[key] = member;
  }
  merged.raw = std::move(raw);
  return merged;
}

std::string appPath(std::string_view appId) { return "/container-apps/" + url::pathSegment(appId); }

}  // namespace kest
