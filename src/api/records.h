// Records the service returns, decoded leniently from reply data.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.h"
#include "api/json_events.h"
#include "core/result.h"

namespace kest {

struct AppPlan {
  std::string name;
  long long cpu = 0;     // millicores
  long long memory = 0;  // megabytes
};

struct ContainerApp {
  std::string id;
  std::string name;
  std::string slug;
  std::string state;
  std::string image;
  std::string imageTag;
  long long port = 0;
  long long replicas = 0;
  std::string externalUrl;
  std::optional<AppPlan> plan;
  std::string createdAt;
  // The record as the service sent it, every member kept and nothing sanitised: what
  // --output json prints and what a command reads beyond the members above (the texts above
  // are made safe for the terminal). Null where a list was read without it (AppRaw::Drop).
  nlohmann::json raw;
};

// Whether decoded apps keep their record as sent (ContainerApp::raw). A long list shown as a
// table needs only the members above; keeping each record too would hold the reply twice.
enum class AppRaw { Keep, Drop };

// The texts come sanitised for the terminal (console/sanitize.h). A member of the wrong type
// is an "invalid response: …" error naming it (the first one, in the order of the members
// above); entries of a list that are no object are passed over, anything but a list is an
// empty list. Missing and null members keep their defaults; of a repeated member the last counts.
Result<ContainerApp> decodeContainerApp(const nlohmann::json& value);
Result<std::vector<ContainerApp>> decodeContainerApps(const nlohmann::json& value);

// `base` with every member present in `value` replacing its own; absent or null members and
// members of the wrong type leave the field as it was. The raw record takes every member of
// `value`. An app read again after a change keeps what the new reply leaves out.
ContainerApp decodeContainerAppOver(ContainerApp base, const nlohmann::json& value);

// The apps of a list, decoded from the parser's events as the reply is read (the Client's
// DataReader): no record is ever held as JSON unless AppRaw::Keep asks for it. The one
// decoder of app records: the functions above hand it their value's events.
class AppListReader : public DataReader {
 public:
  explicit AppListReader(AppRaw raw);

  // The apps read; "invalid response: …" for the first mistyped member, or for data that is
  // neither a list nor null ("expected a list as data, found …").
  Result<std::vector<ContainerApp>> take();

  void restart() override;
  bool null() override;
  bool boolean(bool value) override;
  bool number_integer(number_integer_t value) override;
  bool number_unsigned(number_unsigned_t value) override;
  bool number_float(number_float_t value, const string_t& text) override;
  bool string(string_t& value) override;
  bool binary(binary_t& value) override;
  bool start_object(std::size_t elements) override;
  bool key(string_t& value) override;
  bool end_object() override;
  bool start_array(std::size_t elements) override;
  bool end_array() override;
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& error) override;

  // The decoding of one record (an object at the top) instead of a list, over `base`.
  static AppListReader forOneRecord(ContainerApp base);
  // That record, after its events; the error of its first mistyped member.
  Result<ContainerApp> takeOne();
  // The record whatever its members' types (a mistyped member keeps the base's value).
  ContainerApp takeRecord();

  // How many members a record has that the decoder reads, the plan's included.
  static constexpr std::size_t kSlots = 14;

 private:
  AppListReader(AppRaw raw, int recordDepth, ContainerApp base);

  // A value (a scalar, or the start of an object or list) at the current place.
  enum class Value { Null, Boolean, Number, Text, Object, List };
  static const char* typeNameOf(Value kind);
  void onValue(Value kind, std::string_view text = {}, const nlohmann::json* number = nullptr);
  bool keepsRaw() const;
  void beginRecord();
  void endRecord();
  void skipValue();

  AppRaw raw_;
  int recordDepth_;  // the depth at which a record's object opens: 1 in a list, 0 alone
  ContainerApp base_;
  bool started_ = false;
  std::string topType_;  // the data's type when it is no list (and not null)
  int depth_ = 0;        // containers open
  int skipTo_ = -1;      // while >= 0, a value is read past until the depth is back to this
  bool inRecord_ = false;
  bool inPlan_ = false;
  int slot_ = -1;  // the member whose value comes next; -1 for one the decoder does not read
  ContainerApp app_;
  AppPlan plan_;
  // The type of each member's value when it was of the wrong type (empty when it was not).
  std::array<std::string_view, kSlots> problems_{};
  JsonBuilder rawRecord_;
  std::vector<ContainerApp> apps_;
  std::optional<Error> problem_;  // the first mistyped member of the whole read
};

// The request path of one app, "/container-apps/<id>", the id escaped as one path segment.
std::string appPath(std::string_view appId);

}  // namespace kest
