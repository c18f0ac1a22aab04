// Before every docker build of deploy and push: the files with secrets that the build context
// would carry into the image, and what the user does about them.
#pragma once
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/outcome.h"
#include "detect/secret_scan.h"
#include "project/project_files.h"

namespace kest {

struct Context;

// --allow-secrets, one switch for deploy and push: build without the question or the refusal.
extern const Flag<bool> allowSecretsFlag;

// Scans the working directory as docker will send it. Nothing is printed when nothing is
// found. Otherwise the files are listed (at most 10, paths sanitised, never their content),
// then: with `allowSecrets` the build goes on; on a terminal (standard input and output) the
// user is asked whether to add them to .dockerignore ("" or y: added, then on; n or the end of
// input: on unchanged); without a terminal the command ends (Failed) naming both ways out.
Outcome checkBuildContext(Context& ctx, bool allowSecrets);

// Appends one root-anchored, escaped pattern per path to dir/.dockerignore (created when
// missing; the existing bytes kept, a line feed added first when the file does not end with
// one), atomically, through the project writer: a link or special file named .dockerignore
// is refused and nothing is written. Returns the number of patterns added: a path that no
// .dockerignore line can name as one literal rule (a control character or line separator in
// it, white space at either end) is left out.
ProjectWrite<std::size_t> appendToDockerignore(const std::string& dir,
                                               const std::vector<SecretFinding>& findings);

}  // namespace kest
