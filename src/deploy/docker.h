// The local docker program: checking and installing it, logging in to the service's registry,
// and the names of the images built for an app.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/outcome.h"
#include "core/result.h"

namespace kest {

class Environment;

// Where the local docker stands, as doctor, deploy and push tell it.
enum class DockerState {
  Ready,         // the client runs and its daemon answers
  NotInstalled,  // no docker program, or one that is not docker's client
  DaemonDown,    // the client cannot reach the daemon: it is not running
  NoPermission,  // the daemon's socket refuses this user (not in the docker group)
};

struct DockerStatus {
  DockerState state = DockerState::NotInstalled;
  // The client's version as it printed it (trimmed, unsanitised); empty when it printed none.
  std::string version;
};

// Asks `docker version` (the client prints its version even when the daemon part fails) and,
// when that succeeds, `docker info`; the state is read from their exit status and output.
DockerStatus dockerStatus(Context& ctx);

// "Docker v<version>", or "Docker" when the version is not known; sanitised for the terminal.
std::string dockerLabel(const DockerStatus& status);

// The words after the label of a state that is not ready: " (daemon chưa chạy)" and the like;
// empty for Ready and NotInstalled.
std::string dockerStateNote(DockerState state);

// The hints after a daemon that is down or a socket that refuses the user, each line with
// `indent` before it.
std::string dockerStateHint(DockerState state, std::string_view indent);

// Ok when docker is installed and its daemon answers, after one status line; otherwise after
// printing why. Offers to install docker when the version command fails: an answer other
// than yes is Declined; the end of input installs nothing and leaves docker missing (Failed).
Outcome checkDocker(Context& ctx);

// Installs docker; the tool runs on Linux only, so this is installDockerLinux.
bool installDocker(Context& ctx);
// Installs docker from the distribution's packages (each package manager tried once), starts
// the service and adds $USER to the docker group.
bool installDockerLinux(Context& ctx);
// Runs `sudo <program> <args...>` with its output on the terminal; true on exit status 0.
bool tryCmd(Context& ctx, const std::string& program, const std::vector<std::string>& args);
// How to install docker by hand.
void printManualDockerInstall(Context& ctx);

// The registry images are pushed to: KEST_REGISTRY_HOST when it is set and not empty (a host
// or host:port, e.g. a registry on loopback), else the built-in one. A value that is neither
// (a path, blanks, a leading '-' that docker would take for an option) is an error naming it.
Result<std::string> registryHost(const Environment& env);

// `docker <args...>` in the project directory (ctx.cwd), standard input closed (the tool's
// line reader keeps it), its output as `output` says.
ProcessResult runDocker(Context& ctx, std::vector<std::string> args, ProcessSpec::Output output);

// Logs the local docker client in to `host` with the user's token (on the child's standard
// input only). Prints and reports nothing; does nothing without a token.
void loginRegistry(Context& ctx, std::string_view host);

// An app name made from any text: lower case, blanks and '_' as '-', only [a-z0-9-] kept,
// at most 40 bytes. May be empty.
std::string sanitizeName(std::string_view text);

// "kest-app-<name>:<tag>", the name given to the build.
std::string localImageName(std::string_view name, std::string_view tag);
// "<host>/<name>:<tag>", tagged and pushed.
std::string registryReference(std::string_view host, std::string_view name, std::string_view tag);
// "<host>/<name>", the image the API is told about (the tag travels separately).
std::string serviceImage(std::string_view host, std::string_view name);

}  // namespace kest
