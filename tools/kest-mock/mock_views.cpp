#include "mock_views.h"

#include <chrono>

namespace kest::mock {
namespace {

constexpr auto kTrial = std::chrono::hours(24 * 7);
constexpr auto kCertificateLifetime = std::chrono::hours(24 * 90);

// An app on a container engine is reached at its published loopback port.
std::string externalUrl(const App& app, const State& state) {
  if (app.hostPort > 0) return "http://127.0.0.1:" + std::to_string(app.hostPort);
  return "https://" + appHost(app, state);
}

}  // namespace

Json planJson(const Plan& plan) {
  return {{"id", plan.id},
          {"slug", plan.slug},
          {"name", plan.name},
          {"cpu", plan.cpu},
          {"memory", plan.memory},
          {"storage", plan.storage},
          {"price_hourly", plan.priceHourly}};
}

Json appJson(const App& app, const State& state, TimePoint now) {
  Json envVars = nullptr;
  if (app.envVars) envVars = Json(*app.envVars);
  Json plan = nullptr;
  if (const Plan* p = state.findPlan(app.planId)) plan = planJson(*p);
  return {{"id", app.id},
          {"name", app.name},
          {"slug", app.slug},
          {"state", app.state},
          {"image", app.image},
          {"image_tag", app.imageTag},
          {"port", app.port},
          {"replicas", app.replicas},
          {"external_url", externalUrl(app, state)},
          {"custom_domain", app.customDomain ? Json(*app.customDomain) : Json(nullptr)},
          {"source_type", app.sourceType},
          {"billing_cycle", app.billingCycle},
          {"container_app_plan_id", app.planId},
          {"plan", plan},
          {"env_vars", envVars},
          {"is_in_trial", now < app.createdAt + kTrial},
          {"trial_ends_at", isoTime(app.createdAt + kTrial)},
          {"created_at", isoTime(app.createdAt)},
          {"updated_at", isoTime(app.updatedAt)}};
}

Json sslJson(const App& app, const State& state, TimePoint now) {
  Json ssl = {{"domain", appHost(app, state)}, {"challenge_reason", ""}};
  // An app without a certificate request counts as certified since its creation.
  TimePoint issuedAt = app.createdAt;
  if (app.sslRequestedAt) {
    // With a delay of 1000 ms the status is "pending" before 500 ms, "challenging" from 500 ms and
    // "active" from 1000 ms on.
    auto delay = std::chrono::milliseconds(state.options.sslDelayMs);
    issuedAt = *app.sslRequestedAt + delay;
    if (now < issuedAt) {
      // First the order is placed, then the domain is challenged until the delay is over.
      bool challenging = now >= *app.sslRequestedAt + delay / 2;
      ssl["has_ssl"] = false;
      ssl["status"] = challenging ? "challenging" : "pending";
      if (challenging) ssl["challenge_reason"] = "Waiting for the DNS record of " + appHost(app, state);
      // No validity dates exist before issue, so both are null rather than left out.
      ssl["not_before"] = nullptr;
      ssl["not_after"] = nullptr;
      return ssl;
    }
  }
  ssl["has_ssl"] = true;
  ssl["status"] = "active";
  ssl["not_before"] = isoTime(issuedAt);
  // Counted from the time of issue, not from `now`, so repeated calls report the same dates.
  ssl["not_after"] = isoTime(issuedAt + kCertificateLifetime);
  return ssl;
}

}  // namespace kest::mock
