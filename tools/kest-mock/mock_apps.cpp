// Creating, listing, changing and removing apps.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "mock_handlers.h"
#include "mock_runtime.h"
#include "mock_views.h"

namespace kest::mock {
namespace {

// Carries apps through their life, from creation through changes, stops and redeploys to removal.
// They live in the shared call.state.apps; a handler for one app gets it from call.app, changes it
// in place and, except when deleting, answers with appReply, so the reply shows the app after the
// change. Input is checked before the first write, which leaves an app as it was when a request is
// refused. Work that replaces containers goes through beginDeploy, while stopping an app or moving
// it to another plan calls closeBilling.
constexpr int kMaxReplicas = 10;
// Compared with std::string::size, so the length is counted in bytes.
constexpr size_t kMaxNameLength = 63;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Goes by how the number was written: 8080 passes, 8080.0 is a floating-point value in JSON and
// does not.
bool isWholeNumber(const Json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

// An optional member: absent and null both give the default.
Json optionalMember(const Json& body, const char* key, Json fallback) {
  // find is used because it copes with a missing key on a const object. The result is a copy, so
  // it does not depend on the body afterwards.
  auto it = body.find(key);
  return it == body.end() || it->is_null() ? fallback : *it;
}

// Labels of letters, digits and inner hyphens, at least two of them, the last not numeric.
bool isDomainName(const std::string& domain) {
  if (domain.empty() || domain.size() > 253) return false;
  size_t labels = 0;
  size_t start = 0;
  std::string last;
  // The <= lets a trailing dot be seen: for "shop.vn." the last round starts at the end of the
  // text, finds an empty label and refuses it. With < the loop would stop early and accept the
  // name.
  while (start <= domain.size()) {
    size_t dot = domain.find('.', start);
    std::string label = domain.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // The empty test comes first, as front() and back() need a character. It also catches two dots
    // in a row.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label) {
      if (!std::isalnum(c) && c != '-') return false;
    }
    ++labels;
    last = label;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return labels >= 2 &&
         std::any_of(last.begin(), last.end(), [](unsigned char c) { return std::isalpha(c); });
}

// env_vars as sent: an object of texts (or null for none). Sets `refusal` when it is neither.
bool readEnvVars(const Json& value, std::optional<std::map<std::string, std::string>>& out,
                 MockReply& refusal) {
  // Null leaves no map at all, which is distinct from an empty object: that gives a map without
  // entries.
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_object()) {
    refusal = invalid("env_vars", "The env vars field must be an object.");
    return false;
  }
  // Collected on the side, so out is untouched when a later entry is refused.
  std::map<std::string, std::string> vars;
  for (const auto& [key, item] : value.items()) {
    if (!item.is_string()) {
      refusal = invalid("env_vars." + key, "The env_vars." + key + " field must be a string.");
      return false;
    }
    vars[key] = item.get<std::string>();
  }
  out = std::move(vars);
  return true;
}

MockReply appReply(Call& call, const App& app, const std::string& message, int status = 200) {
  return success(appJson(app, call.state, call.now), message, status);
}

}  // namespace

MockReply listApps(Call& call) {
  std::string search = lower(call.request.queryValue("search"));
  std::vector<App*> found;
  for (auto& app : call.state.apps) {
    if (!app.owner.empty()) continue;
    if (search.empty() || lower(app.name).starts_with(search) ||
        app.id == call.request.queryValue("search")) {
      found.push_back(&app);
    }
  }
  // A name typed in full is what the user means: it comes first.
  if (!search.empty()) {
    std::stable_partition(found.begin(), found.end(), [&](const App* a) { return lower(a->name) == search; });
  }
  Json items = Json::array();
  for (App* app : found) {
    call.runtime.advance(*app, call.state, call.now);
    items.push_back(appJson(*app, call.state, call.now));
  }
  return successList(items);
}

MockReply createApp(Call& call) {
  const Json& body = call.body;
  const Json name = body.value("name", Json());
  if (name.is_null() || (name.is_string() && name.get<std::string>().empty())) {
    return invalid("name", "The name field is required.");
  }
  if (!name.is_string()) return invalid("name", "The name field must be a string.");
  if (name.get<std::string>().size() > kMaxNameLength) {
    return invalid("name", "The name field must not be greater than 63 characters.");
  }
  if (call.state.findAppByName(name.get<std::string>())) {
    return invalid("name", "The name has already been taken.");
  }
  const Json planId = body.value("plan_id", Json());
  if (planId.is_null() || planId == "") return invalid("plan_id", "The plan id field is required.");
  const Plan* plan = planId.is_string() ? call.state.findPlan(planId.get<std::string>()) : nullptr;
  if (!plan) return invalid("plan_id", "The selected plan id is invalid.");
  const Json image = body.value("image", Json());
  if (!image.is_string() || image.get<std::string>().empty()) {
    return invalid("image", "The image field is required.");
  }
  const Json tag = optionalMember(body, "image_tag", Json("latest"));
  if (!tag.is_string()) return invalid("image_tag", "The image tag field must be a string.");
  const Json port = optionalMember(body, "port", Json(8080));
  if (!isWholeNumber(port)) return invalid("port", "The port field must be an integer.");
  if (port.get<long long>() < 1 || port.get<long long>() > 65535) {
    return invalid("port", "The port field must be between 1 and 65535.");
  }
  const Json sourceType = optionalMember(body, "source_type", Json("registry"));
  if (sourceType != "registry") return invalid("source_type", "The selected source type is invalid.");
  const Json cycle = optionalMember(body, "billing_cycle", Json("hourly"));
  if (cycle != "hourly" && cycle != "monthly") {
    return invalid("billing_cycle", "The selected billing cycle is invalid.");
  }

  App app;
  MockReply refusal;
  if (body.contains("env_vars") && !readEnvVars(body["env_vars"], app.envVars, refusal)) return refusal;
  app.id = call.state.newAppId();
  app.name = name.get<std::string>();
  app.slug = call.state.uniqueSlug(app.name);
  app.image = image.get<std::string>();
  app.imageTag = tag.get<std::string>().empty() ? "latest" : tag.get<std::string>();
  app.port = port.get<int>();
  app.sourceType = sourceType.get<std::string>();
  app.billingCycle = cycle.get<std::string>();
  app.planId = plan->id;
  app.createdAt = call.now;
  if (!call.state.options.workRoot.empty()) {
    std::error_code ignored;
    app.workDir = call.state.options.workRoot + "/" + app.id;
    std::filesystem::create_directories(app.workDir, ignored);
  }
  call.state.apps.push_back(std::move(app));
  App& created = call.state.apps.back();
  call.runtime.deploy(created, call.state, call.now,
                      fmt::format("Creating app {} on plan {}", created.name, plan->name),
                      AppRuntime::Rollout::Replace);
  return appReply(call, created, "App created. Deploying...", 201);
}

MockReply showApp(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  return appReply(call, *app, "OK");
}

MockReply updateApp(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  const Json& body = call.body;
  if (!body.contains("custom_domain") && !body.contains("container_app_plan_id")) {
    return invalid("custom_domain", "Nothing to update: send custom_domain or container_app_plan_id.");
  }
  // Stays null when no plan was sent, which is how the step further down knows that there is
  // nothing to switch.
  const Plan* newPlan = nullptr;
  if (body.contains("container_app_plan_id")) {
    const Json& id = body["container_app_plan_id"];
    newPlan = id.is_string() ? call.state.findPlan(id.get<std::string>()) : nullptr;
    if (!newPlan) return invalid("container_app_plan_id", "The selected container app plan id is invalid.");
  }
  // Starts from the present domain, so a request that leaves custom_domain out compares as
  // unchanged below.
  std::optional<std::string> domain = app->customDomain;
  if (body.contains("custom_domain")) {
    const Json& value = body["custom_domain"];
    if (value.is_null() || value == "") {
      domain.reset();
    } else if (!value.is_string() || !isDomainName(value.get<std::string>())) {
      return invalid("custom_domain", "The custom domain format is invalid.");
    } else {
      // Stored in lower case, so Shop.VN and shop.vn count as the same domain in the search for
      // duplicates.
      domain = lower(value.get<std::string>());
      for (const auto& other : call.state.apps) {
        // The app itself is skipped; otherwise sending its own domain again would be refused as
        // taken.
        if (&other != app && other.customDomain == domain) {
          return invalid("custom_domain", "The custom domain has already been taken.");
        }
      }
    }
  }

  // Sending the same domain again changes nothing here and so asks for no new certificate.
  if (domain != app->customDomain) {
    app->customDomain = domain;
    // A new domain needs its own certificate; the app's own address has one already.
    if (domain) {
      app->sslRequestedAt = call.now;
      appendLog(*app, call.now, "Custom domain set to " + *domain + ", requesting a certificate");
    } else {
      app->sslRequestedAt.reset();
      appendLog(*app, call.now, "Custom domain removed");
    }
  }
  if (newPlan && newPlan->id != app->planId) {
    // Has to be read before closeBilling runs. A last period without an end means the app is being
    // billed; a stopped app has its billing closed, so it changes plan without starting a new
    // period.
    bool billed = !app->billing.empty() && !app->billing.back().end;
    closeBilling(*app, call.now);
    // Set between closing and opening, so the old period is closed while the app still has its old
    // plan and the next is opened under the new one.
    app->planId = newPlan->id;
    if (billed) openBilling(*app, call.state, call.now);
    appendLog(*app, call.now, "Plan changed to " + newPlan->name);
  }
  app->updatedAt = call.now;
  return appReply(call, *app, "App updated.");
}

MockReply deleteApp(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  if (!app->workDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(app->workDir, ignored);
  }
  MockReply reply = success(nullptr, "App deleted.");
  call.runtime.destroy(*app, reply);
  auto& apps = call.state.apps;
  apps.erase(std::find_if(apps.begin(), apps.end(), [&](const App& a) { return &a == app; }));
  return reply;
}

MockReply startApp(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  if (app->state == "running" || app->state == "deploying") {
    return failure(422, "The app is already running.");
  }
  call.runtime.deploy(*app, call.state, call.now, "Starting app", AppRuntime::Rollout::Start);
  return appReply(call, *app, "App is starting.");
}

MockReply stopApp(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  if (app->state == "stopped") return failure(422, "The app is already stopped.");
  app->state = "stopped";
  app->rolling = false;
  app->updatedAt = call.now;
  appendLog(*app, call.now, "Stopping app");
  closeBilling(*app, call.now);
  call.runtime.stop(*app);
  return appReply(call, *app, "App stopped.");
}

MockReply restartApp(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  call.runtime.deploy(*app, call.state, call.now, "Restarting app", AppRuntime::Rollout::Restart);
  return appReply(call, *app, "App is restarting.");
}

MockReply scaleApp(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  const Json replicas = call.body.value("replicas", Json());
  if (replicas.is_null()) return invalid("replicas", "The replicas field is required.");
  if (!isWholeNumber(replicas)) return invalid("replicas", "The replicas field must be an integer.");
  // Kept as long long until the range is checked; narrowing to int first could turn a huge number
  // into one that passes.
  long long count = replicas.get<long long>();
  if (count < 1 || count > kMaxReplicas) {
    return invalid("replicas", fmt::format("The replicas field must be between 1 and {}.", kMaxReplicas));
  }
  // Only the count changes: scaling starts no deployment and leaves the billing calls alone.
  app->replicas = static_cast<int>(count);
  app->updatedAt = call.now;
  appendLog(*app, call.now, fmt::format("Scaled to {} replica(s)", count));
  return appReply(call, *app, fmt::format("Scaled to {} replicas.", count));
}

MockReply redeployApp(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  for (const char* key : {"image", "image_tag"}) {
    if (call.body.contains(key) && !call.body[key].is_string()) {
      return invalid(key, fmt::format("The {} field must be a string.", key));
    }
  }
  if (auto image = call.body.value("image", std::string()); !image.empty()) app->image = image;
  if (auto tag = call.body.value("image_tag", std::string()); !tag.empty()) app->imageTag = tag;
  call.runtime.deploy(*app, call.state, call.now, "Redeploying", AppRuntime::Rollout::Replace);
  return appReply(call, *app, "Redeploy started.");
}

MockReply putEnvVars(Call& call) {
  MockReply refusal;
  App* app = call.app(refusal);
  if (!app) return refusal;
  if (!call.body.contains("env_vars")) return invalid("env_vars", "The env vars field must be present.");
  std::optional<std::map<std::string, std::string>> vars;
  if (!readEnvVars(call.body["env_vars"], vars, refusal)) return refusal;
  app->envVars = std::move(vars);
  // The containers get the new environment by being replaced; a stopped app just keeps it.
  if (app->state != "stopped") {
    call.runtime.deploy(*app, call.state, call.now, "Environment changed, redeploying",
                        AppRuntime::Rollout::Replace);
  } else {
    app->updatedAt = call.now;
  }
  return appReply(call, *app, "Environment variables updated. Redeploying...");
}

}  // namespace kest::mock
