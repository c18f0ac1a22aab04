// deploy: from the project in the working directory (or a ready-made image) to a running app.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/apps.h"
#include "api/client.h"
#include "api/plans.h"
#include "commands/build_context_check.h"
#include "commands/build_tag.h"
#include "commands/commands.h"
#include "commands/cost_line.h"
#include "commands/deploy_support.h"
#include "commands/deploy_target.h"
#include "commands/deploy_texts.h"
#include "config/config.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/format.h"
#include "console/report_error.h"
#include "console/spinner.h"
#include "core/context.h"
#include "core/session.h"
#include "deploy/docker.h"
#include "deploy/monitor.h"
#include "deploy/plan.h"
#include "deploy/redeploy.h"
#include "detect/ai_dockerfile.h"
#include "detect/detect.h"
#include "detect/dockerfile.h"
#include "project/env_file.h"
#include "project/kest_yml.h"
#include "project/logged_in_client.h"
#include "util/json_decode.h"

namespace kest {
namespace {

const Flag<std::string> imageFlag{"image", 'i', "Docker Hub image (skip build, deploy directly)"};
const Flag<std::string> tagFlag{"tag", 't', "Image tag", "latest"};
const Flag<int> portFlag{"port", 'p', "Container port (auto-detect)"};
const Flag<std::string> planFlag{"plan", 0, "Plan slug (e.g. app-05x, app-1x). Interactive if not set"};
const Flag<std::string> nameFlag{"name", 'n', "App name (auto-generate if not set)"};
const Flag<std::string> appFlag{"app", 0, "Cập nhật app này (tên hoặc id), tạo mới với tên này nếu chưa có"};
const Flag<bool> createFlag{"create", 0, "Luôn tạo app mới, kể cả khi đã có app cùng tên"};

// The name of the directory the command runs in, for an app name made from it.
std::string workingDirectoryName(const Context& ctx) {
  std::error_code ec;
  auto dir = std::filesystem::absolute(std::filesystem::path(ctx.cwd.empty() ? "." : ctx.cwd), ec);
  if (ec) return {};
  dir = dir.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  return dir.filename().string();
}

// The lines of deploy's build and its wait.
constexpr BuildLines kBuildLines{"  Docker build thất bại",
                                 "  📤 Pushing to registry (chỉ gửi layers thay đổi)..."};

std::string successLine() {
  return "  ✓ Deploy thành công! (" + std::to_string(kTrialDays) + " ngày dùng thử miễn phí)";
}

// The build path's preparation: docker, the stack and a Dockerfile. Anything but Ok ends the
// command (after its line).
Outcome prepareBuild(Context& ctx, Client& client, Session& session, int& port) {
  if (Outcome docker = checkDocker(ctx); docker != Outcome::Ok) return docker;
  const std::string dir = projectDir(ctx);
  auto project = detectProject(dir);
  bool aiWroteDockerfile = false;
  if (!project) {
    printLine(ctx, Color::Yellow, "  ⚠ Không tự nhận diện được. Đang dùng AI phân tích...");
    ctx.print("\n");
    // The AI's file replaces whatever holds the name: never a link or a special file.
    if (!mayWriteProjectFile(ctx, "Dockerfile")) return Outcome::Failed;
    const Reported<bool> wrote = aiGenDockerfile(ctx, client);
    if (!wrote) return wrote.outcome();
    aiWroteDockerfile = *wrote;
    if (aiWroteDockerfile) project = detectProject(dir);
  }
  if (!project) {
    printFailure(ctx, "  Không nhận diện được dự án.");
    ctx.print("  Thử: kest-container analyze\n");
    ctx.print("  Hoặc: kest-container deploy -i IMAGE\n");
    return Outcome::Failed;
  }
  ctx.print("  📁 Phát hiện: " + cyan(ctx, project->type) + "\n");
  if (project->port > 0) ctx.print("  🔌 Port:     " + cyan(ctx, std::to_string(project->port)) + "\n");
  if (session.flags.get(portFlag) == 0) port = project->port;

  if (!hasDockerfile(ctx)) {
    ctx.print("  📝 Auto-generate Dockerfile cho " + project->type + "\n");
    WriteStatus written = generateDockerfile(*project, dir);
    if (!written) {
      printFailure(ctx, writeFailureLine(written.error(), "  Không tạo được Dockerfile: "));
      return Outcome::Failed;
    }
    printLine(ctx, Color::Green, "  ✓ Dockerfile đã tạo");
    if (ensureDockerignore(ctx, *project) != Outcome::Ok) return Outcome::Failed;
  } else {
    ctx.print("  📄 Sử dụng Dockerfile có sẵn\n");
    // The AI's Dockerfile is the tool's too: it gets the entries every stack shares.
    if (aiWroteDockerfile && ensureDockerignore(ctx, *project) != Outcome::Ok) return Outcome::Failed;
  }
  // Before the plan is asked for, so that a refusal costs the user no choice.
  return checkBuildContext(ctx, session.flags.get(allowSecretsFlag));
}

// The --output json document of a watched deploy, whether it ran or not: the app as the
// service last described it, where it answers, the plan, the image reference deployed and its
// tag, and the last log lines of one that did not run.
nlohmann::json deployDocument(const DeployEnd& end, const PlanInfo& plan, const std::string& image,
                              const std::string& tag) {
  nlohmann::json doc = deployEndDocument(end);
  doc["plan"] = plan.raw;
  doc["image"] = image + ":" + tag;
  doc["tag"] = tag;
  return doc;
}

// What the two ways of deploying share, read before either starts.
struct DeployInputs {
  std::string givenImage;               // -i; empty: build the project
  std::string tag;                      // the tag deployed
  std::optional<std::string> registry;  // where a build goes
  std::chrono::milliseconds limit;      // how long the wait lasts (--wait-timeout)
  SmokeCheck smoke;                     // the run before the push (--no-smoke, --smoke-timeout)
};

// A new app: the plan (asked when --plan is not given), the build, the create call and the wait.
Outcome createAndWatch(Context& ctx, Session& session, Client& client, const DeployInputs& in,
                       const std::string& name) {
  const bool build = in.givenImage.empty();
  std::string tag = in.tag;
  int port = session.flags.get(portFlag);
  if (build) {
    if (Outcome prepared = prepareBuild(ctx, client, session, port); prepared != Outcome::Ok) return prepared;
  }
  if (port == 0) port = 8080;

  auto plan = selectPlan(ctx, client, session.flags.get(planFlag), PlanDefault::First);
  if (!plan) return plan.outcome();
  // The slug comes from the service and goes into .kest.yml: checked before the app is made.
  if (!isPlainPlan(plan->slug)) {
    const ProjectWriteError invalid{ProjectWriteError::Reason::InvalidValue, kKestYmlFile, "plan"};
    printFailure(ctx, writeFailureLine(invalid));
    return Outcome::Failed;
  }
  ctx.print("\n  📦 Gói:      " + cyan(ctx, plan->name) + " (" + formatVND(plan->priceHourly) + "/giờ · " +
            newAppTrial() + ")\n");
  printCost(ctx, client,
            CostPlan{.priceHourly = plan->priceHourly, .replicas = 1, .freeFirst = newAppTrial()});

  auto env = readEnvFile(ctx);
  if (!env.empty()) ctx.print("  🔑 Env vars: " + cyan(ctx, std::to_string(env.size())) + " từ .env\n");
  ctx.print("\n");

  std::string image = in.givenImage;
  if (build) {
    const auto recorded = loadKestYml(ctx);
    const ImageBuild made = nextImageBuild(ctx, recorded ? recorded->tag : std::string());
    tag = made.tag;
    if (!buildAndPushImage(ctx, *in.registry, name, made, kBuildLines, in.smoke, port))
      return Outcome::Failed;
    image = serviceImage(*in.registry, name);
  }

  ctx.print("\n");
  auto spinner = startSpinner(ctx, "Đang deploy...");
  auto created = createApp(
      client,
      NewApp{
          .name = name, .planId = plan->id, .image = image, .tag = tag, .port = port, .env = std::move(env)});
  spinner.stop();
  clearLine(ctx);

  if (!created) return reportError(ctx, created.error(), "  Deploy thất bại: ");
  ContainerApp app = std::move(*created);
  if (app.id.empty()) {
    printFailure(ctx, "  Deploy thất bại");
    return Outcome::Failed;
  }

  // Written as soon as the app exists, before the wait: an interrupted wait (Ctrl-C) must not
  // leave a running, billed app that push and the other commands cannot find.
  if (WriteStatus saved = saveKestYml(ctx, name, plan->slug, image, tag, port, app.id); !saved) {
    // A refusal (an app id of another form than the service's ids, a link put in place
    // meanwhile) ends the command: that id goes into no file and no further request.
    if (saved.error().refused()) {
      printFailure(ctx, writeFailureLine(saved.error()));
      return Outcome::Failed;
    }
    printLine(ctx, Color::Yellow,
              "  ⚠ Không ghi được .kest.yml — 'kest-container push' sẽ không tìm thấy app này (app id: " +
                  app.id + ")");
  }

  if (session.flags.get(detachFlag)) {
    printDetached(ctx, name, tag);
    // The app as created; its address only when it is known.
    nlohmann::json doc = deployDocument(DeployEnd{.app = app}, *plan, image, tag);
    if (doc["url"] == "") doc.erase("url");
    doc["created"] = true;
    if (ctx.jsonOutput) printDocument(ctx, doc);
    return Outcome::Ok;
  }
  DeployEnd end = watchDeploy(ctx, client, app.id, app.slug, successLine(), in.limit);
  // A failed deploy gives its document too: the app exists (and is billed), and a script needs
  // its id and why it failed.
  if (ctx.jsonOutput) {
    nlohmann::json doc = deployDocument(end, *plan, image, tag);
    doc["created"] = true;
    printDocument(ctx, doc);
  }
  return end.outcome();
}

// The variables the app has with the project's .env over them: the service takes the whole
// set, and a variable set with `env set` that .env does not name is kept. An error when the
// app's variables cannot be read (an update built on them would wipe them).
Result<nlohmann::json> mergedEnv(Client& client, const std::string& appId,
                                 const std::map<std::string, std::string>& env, nlohmann::json& current) {
  auto data = fetchAppRecord(client, appId, DataShape::Object);
  if (!data) return data.error();
  current = nlohmann::json::object();
  if (const nlohmann::json* vars = decode::member(*data, "env_vars"); vars != nullptr && !vars->is_null()) {
    if (!vars->is_object()) return Error{"unexpected reply: env_vars is not an object"};
    current = *vars;
  }
  nlohmann::json merged = current;
  for (const auto& [key, value] : env) merged[key] = value;
  return merged;
}

// The plan slug .kest.yml records for an app that was updated: the new one, else the app's
// (its record's plan), else the one the file had; empty when none is in its plain form.
std::string recordedPlan(const Context& ctx, const ContainerApp& app, const std::optional<PlanInfo>& plan) {
  if (plan) return plan->slug;
  if (const nlohmann::json* record = decode::member(app.raw, "plan"); record != nullptr) {
    if (std::string slug = decode::text(*record, "slug"); !slug.empty() && isPlainPlan(slug)) return slug;
  }
  const auto yml = loadKestYml(ctx);
  return yml && isPlainPlan(yml->plan) ? yml->plan : std::string();
}

// Whether the app is on that plan already (its record's plan id, else its plan's slug): a CI
// job that names its plan on every run changes nothing after the first.
bool alreadyOnPlan(const ContainerApp& app, const PlanInfo& plan) {
  if (const std::string id = decode::text(app.raw, "container_app_plan_id"); !id.empty())
    return id == plan.id;
  const nlohmann::json* record = decode::member(app.raw, "plan");
  return record != nullptr && !plan.slug.empty() && decode::text(*record, "slug") == plan.slug;
}

// An app the account has: the build (or -i's image), the plan change only with --plan (with
// upgrade's cost lines), the .env variables, then the redeploy request and the wait.
Outcome updateAndWatch(Context& ctx, Session& session, Client& client, const DeployInputs& in,
                       const ContainerApp& app) {
  const bool build = in.givenImage.empty();
  std::string tag = in.tag;
  // The image's name in the registry: the app's own name as the tool makes names.
  std::string name = sanitizeName(app.name);
  if (name.empty()) name = sanitizeName(workingDirectoryName(ctx));
  int port = static_cast<int>(app.port);
  int detected = 0;
  if (build) {
    if (Outcome prepared = prepareBuild(ctx, client, session, detected); prepared != Outcome::Ok)
      return prepared;
  }
  // The redeploy request names only the image: the app keeps its port, which a user who asked
  // for another one must know.
  const int wanted = session.flags.get(portFlag) > 0 ? session.flags.get(portFlag) : detected;
  if (port > 0 && wanted > 0 && wanted != port)
    printLine(ctx, Color::Yellow,
              "  ⚠ App chạy ở port " + std::to_string(port) + "; cập nhật không đổi port (" +
                  std::to_string(wanted) + ")");
  if (port <= 0) port = wanted > 0 ? wanted : 8080;

  std::optional<PlanInfo> plan;
  if (const std::string& slug = session.flags.get(planFlag); !slug.empty()) {
    auto chosen = selectPlan(ctx, client, slug, PlanDefault::None);
    if (!chosen) return chosen.outcome();
    if (!isPlainPlan(chosen->slug)) {
      const ProjectWriteError invalid{ProjectWriteError::Reason::InvalidValue, kKestYmlFile, "plan"};
      printFailure(ctx, writeFailureLine(invalid));
      return Outcome::Failed;
    }
    plan = std::move(*chosen);
  }
  // The build's own tag, made before the project file's values are checked.
  std::optional<ImageBuild> made;
  if (build) {
    const auto recorded = loadKestYml(ctx);
    made = nextImageBuild(ctx, recorded ? recorded->tag : std::string());
    tag = made->tag;
  }
  // Every value of the project file is checked before anything is built or changed.
  const std::string image = build ? serviceImage(*in.registry, name) : in.givenImage;
  const KestYml record{name, recordedPlan(ctx, app, plan), image, tag, port, app.id};
  if (auto key = notPlainKey(record)) {
    const ProjectWriteError invalid{ProjectWriteError::Reason::InvalidValue, kKestYmlFile, std::string(*key)};
    printFailure(ctx, writeFailureLine(invalid));
    return Outcome::Failed;
  }

  auto env = readEnvFile(ctx);
  if (!env.empty()) ctx.print("  🔑 Env vars: " + cyan(ctx, std::to_string(env.size())) + " từ .env\n");
  ctx.print("\n");

  if (build && !buildAndPushImage(ctx, *in.registry, name, *made, kBuildLines, in.smoke, port))
    return Outcome::Failed;

  if (plan && !alreadyOnPlan(app, *plan)) {
    ctx.print("\n  Đổi gói sang " + cyan(ctx, plan->name) + "...\n");
    printCost(ctx, client,
              CostPlan{.priceHourly = plan->priceHourly,
                       .replicas = app.replicas > 0 ? app.replicas : 1,
                       .freeFirst = trialLeft(ctx, app.raw)});
    auto changed = changePlan(client, app.id, plan->id);
    if (!changed) return reportError(ctx, changed.error(), "  ");
    printLine(ctx, Color::Green, "  ✓ Đã đổi sang gói " + plan->name);
  }
  if (!env.empty()) {
    nlohmann::json current;
    auto merged = mergedEnv(client, app.id, env, current);
    if (!merged) return reportError(ctx, merged.error(), "  ");
    // Unchanged variables are not sent: the update would redeploy the app for nothing.
    if (*merged != current) {
      auto updated = setEnvVars(client, app.id, *merged);
      if (!updated) return reportError(ctx, updated.error(), "  ");
    }
  }

  ctx.print("\n");
  auto spinner = startSpinner(ctx, "Đang redeploy...");
  bool recordRefused = false;
  RedeployWatch watch;
  watch.limit = in.limit;
  watch.detach = session.flags.get(detachFlag);
  watch.answered = [&] {
    spinner.stop();
    clearLine(ctx);
  };
  // Recorded as soon as the service took the image, before the wait, as after a create.
  watch.accepted = [&] {
    WriteStatus saved = saveKestYml(ctx, name, record.plan, image, tag, port, app.id);
    if (saved) return;
    if (saved.error().refused()) {
      printFailure(ctx, writeFailureLine(saved.error()));
      recordRefused = true;
      return;
    }
    printLine(ctx, Color::Yellow, "  ⚠ Không ghi được .kest.yml (app id: " + app.id + ")");
  };
  watch.progress = [&ctx](const std::string& state, int elapsed) {
    printDeployProgress(ctx, state, elapsed);
  };
  const RedeployEnd redeployed = redeployAndWait(ctx, client, app.id, ImageRef{image, tag}, watch);
  if (redeployed.refused) return reportError(ctx, *redeployed.refused, "  Redeploy thất bại: ");
  if (redeployed.detached) {
    printDetached(ctx, app.name, tag);
  } else {
    printDeployEnd(ctx, redeployed.end, app.id, app.slug, kRedeploySuccessLine);
  }
  if (ctx.jsonOutput) {
    DeployEnd left = redeployed.end;
    // A detached redeploy whose reply names no app: the record read before.
    if (redeployed.detached && !left.app.raw.is_object()) left.app = app;
    nlohmann::json doc = deployEndDocument(left);
    if (redeployed.detached && doc["url"] == "") doc.erase("url");
    if (plan) doc["plan"] = plan->raw;
    doc["image"] = image + ":" + tag;
    doc["tag"] = tag;
    doc["created"] = false;
    printDocument(ctx, doc);
  }
  if (redeployed.detached) return recordRefused ? Outcome::Failed : Outcome::Ok;
  if (recordRefused) return Outcome::Failed;
  return redeployed.outcome();
}

Outcome runDeploy(Context& ctx, Session& session, const Words&) {
  const auto limit = waitLimit(ctx, session);
  if (!limit) return Outcome::Failed;
  const auto smoke = smokeCheck(ctx, session);
  if (!smoke) return Outcome::Failed;
  auto loggedIn = loggedInClient(ctx);
  if (!loggedIn) return loggedIn.outcome();
  Client& client = *loggedIn;

  ctx.print("\n");
  printLine(ctx, Color::Bold, "🚀 Kest Container Deploy");
  ctx.print("\n");

  const std::string& givenImage = session.flags.get(imageFlag);
  const bool build = givenImage.empty();
  // A build gets a tag of its own (and latest), whatever --tag says; it is made at the build.
  const std::string tag = build ? std::string() : session.flags.get(tagFlag);
  // Both end up in a docker tag and in .kest.yml, which must be writable once the app exists.
  if (!isKestYmlValue(givenImage) || !isKestYmlValue(tag)) {
    printFailure(ctx,
                 "  Image và tag không được có xuống dòng, ký tự điều khiển hay khoảng trắng ở hai đầu.");
    return Outcome::Failed;
  }
  if ((!givenImage.empty() && !isPlainImage(givenImage)) || !isPlainTag(tag)) {
    printFailure(ctx, "  Image hoặc tag có ký tự không hợp lệ (chỉ chữ, số và . _ - / : @).");
    return Outcome::Failed;
  }
  // A given name is made safe the way a directory's name is: it becomes a docker tag, an
  // argument of docker, and a line of .kest.yml.
  const std::string& givenName = session.flags.get(nameFlag);
  const std::string name = sanitizeName(givenName.empty() ? workingDirectoryName(ctx) : givenName);
  if (name.empty()) {
    printFailure(ctx, "  Tên app cần có chữ hoặc số. Dùng: kest-container deploy -n ten-app");
    return Outcome::Failed;
  }
  const DeployRequest request{session.flags.get(appFlag), session.flags.get(createFlag), name,
                              !givenName.empty()};
  if (request.create && !request.appWord.empty()) {
    printFailure(ctx, "  --app và --create không dùng cùng nhau.");
    return Outcome::Failed;
  }
  // Before anything is built or created: the app must end up written down where push finds it.
  if (!mayWriteProjectFile(ctx, kKestYmlFile)) return Outcome::Failed;
  // Where a build goes, read before anything is asked.
  auto registry = registryHost(ctx.env);
  if (build && !registry) {
    printFailure(ctx, "  " + registry.error().message);
    return Outcome::Failed;
  }
  DeployInputs inputs{givenImage, tag, registry ? std::optional<std::string>(*registry) : std::nullopt,
                      *limit, *smoke};

  auto target = chooseDeployTarget(ctx, client, request);
  if (!target) return target.outcome();
  if (target->existing) return updateAndWatch(ctx, session, client, inputs, *target->existing);
  return createAndWatch(ctx, session, client, inputs, target->name);
}

}  // namespace

CommandDefinition deployCommand() {
  return {
      .use = "deploy",
      .shortHelp = "Build & deploy dự án hiện tại lên Kest Cloud",
      .longHelp = lines({
          "Build Docker image tại máy bạn rồi push lên Kest Cloud registry.",
          "",
          "Yêu cầu: Docker đã cài trên máy bạn.",
          "Chỉ gửi layers thay đổi — lần push thứ 2 trở đi rất nhanh.",
          "",
          "Chạy lại trong cùng dự án sẽ cập nhật app của .kest.yml, không tạo app thứ hai.",
          "Không có .kest.yml (CI): --app TEN cập nhật app đó, hoặc tạo mới nếu chưa có.",
      }),
      .examples = lines({
          "  kest-container deploy                    # auto-detect, build & push",
          "  kest-container deploy -i nginx -t alpine # deploy Docker Hub image (no build)",
          "  kest-container deploy --plan app-1x      # chỉ định gói",
          "  kest-container deploy --app my-app       # cập nhật my-app, tạo mới nếu chưa có (CI)",
      }),
      .rule = ArgRule::any(),
      .flags = {&imageFlag, &tagFlag, &portFlag, &planFlag, &nameFlag, &appFlag, &createFlag,
                &allowSecretsFlag, &detachFlag, &waitTimeoutFlag, &noSmokeFlag, &smokeTimeoutFlag},
      .action = runDeploy,
  };
}

}  // namespace kest
