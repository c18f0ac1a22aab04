// The lines deploy and push print around the image build, the push and the wait for the app,
// and the build-and-push sequence with its lines. The steps (deploy/build_push.h,
// deploy/monitor.h) print nothing of their own.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/session.h"
#include "deploy/image_tag.h"
#include "deploy/monitor.h"

namespace kest {

struct Context;
class Client;

// The lines in which the two commands' builds differ.
struct BuildLines {
  std::string_view buildFailure;  // the failure line's text, without its mark
  std::string_view pushing;
};

// The success line of a redeploy (push, deploy of an app that exists): the free days are a
// new app's, so it does not promise them.
inline constexpr std::string_view kRedeploySuccessLine = "  ✓ Redeploy thành công!";

// --no-smoke and --smoke-timeout, read before anything is built.
struct SmokeCheck {
  bool skip = false;
  std::chrono::milliseconds limit{20000};
};

// "🐳 Building: <image>:<build tag>", docker's build, "✓ Build thành công!", the smoke run of the
// built image on `port` (unless skipped), the pushing line, docker's push to `registry`,
// "✓ Push thành công!"; false after the failure line of the step that failed.
bool buildAndPushImage(Context& ctx, const std::string& registry, const std::string& name,
                       const ImageBuild& build, const BuildLines& lines, const SmokeCheck& smoke, int port);

// The smoke run (deploy/smoke_run.h) with the project's .env and its lines: one when the app
// answered; otherwise the failure line, the exit code, the last log lines and the hints that fit.
bool smokeTestImage(Context& ctx, const std::string& image, int port, std::chrono::milliseconds limit);

// "\r  ⏳ <state>... (<N>s)": the wait's line, rewritten at each look.
void printDeployProgress(Context& ctx, const std::string& state, int elapsedSeconds);

// The success block: `successLine`, where the app answers, its dashboard and the next steps.
void printDeploySuccess(Context& ctx, const ContainerApp& app, std::string_view successLine);

// How a watched deploy ended: the success block (not with --output json, which has the
// document), or the failure or timeout line and, outside JSON mode, the last log lines with
// the next steps. The failure lines name the app by `slug`, else by `appID`.
void printDeployEnd(Context& ctx, const DeployEnd& end, const std::string& appID, const std::string& slug,
                    std::string_view successLine);

// The wait for the app (waitForDeploy) with its progress and its end printed.
DeployEnd watchDeploy(Context& ctx, Client& client, const std::string& appID, const std::string& slug,
                      std::string_view successLine, std::chrono::milliseconds limit = kDefaultDeployWait);

// --detach and --wait-timeout, which deploy and push share.
extern const Flag<bool> detachFlag;
extern const Flag<std::string> waitTimeoutFlag;
extern const Flag<bool> noSmokeFlag;
extern const Flag<std::string> smokeTimeoutFlag;

// --no-smoke and the --smoke-timeout given (or its default); nothing, after its failure line,
// for a duration that does not parse or is not above zero.
std::optional<SmokeCheck> smokeCheck(Context& ctx, const Session& session);

// The --wait-timeout given (or its default); nothing, after its failure line, for a duration
// that does not parse or is not above zero.
std::optional<std::chrono::milliseconds> waitLimit(Context& ctx, const Session& session);

// What a detached deploy or push prints (not with --output json): the service took it, the
// app by `name` and the image tag sent.
void printDetached(Context& ctx, const std::string& name, const std::string& tag);

}  // namespace kest
