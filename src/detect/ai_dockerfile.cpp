/*
 * Turns the project's files into a request to the AI service and its reply into a Dockerfile on
 * disk. aiGenDockerfile drives the path: it collects the records, gets an analysis from
 * requestAnalysis and hands the returned text to writeDockerfileText. In between, requestAnalysis
 * gathers the known secret values, redacts a copy of the records and only then builds the JSON
 * body, because JSON escaping would change a secret holding a quote or backslash so that it no
 * longer matched.
 */
#include "detect/ai_dockerfile.h"

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "console/color.h"
#include "console/failure_line.h"
#include "console/report_error.h"
#include "console/spinner.h"
#include "console/text.h"
#include "core/context.h"
#include "core/redaction.h"
#include "detect/dockerfile.h"
#include "project/env_file.h"
#include "project/project_files.h"
#include "util/file_io.h"
#include "util/json_decode.h"

namespace kest {

std::string analysisRequestBody(const std::vector<FileRecord>& files) {
  using nlohmann::ordered_json;
  // Starts as an explicit array so that no files gives [] and not null. The ordered type keeps
  // insertion order, while plain json would sort "content" before "name".
  ordered_json list = ordered_json::array();
  for (const FileRecord& file : files) {
    ordered_json record = ordered_json::object();
    record["name"] = file.name;
    record["content"] = file.content;
    list.push_back(std::move(record));
  }
  ordered_json body = ordered_json::object();
  body["files"] = std::move(list);
  return decode::dump(body);
}

namespace {

// The tokens the tool knows (the client's, the stored one, the environment's), secret values of
// its environment and the values of the project's .env.
std::vector<std::string> analysisSecrets(const Context& ctx, const Client& client) {
  std::vector<std::string> values = environmentSecretValues(ctx);
  addKnownValue(values, client.token, 1);
  if (auto config = loadConfig(ctx.env)) {
    addKnownValue(values, config->token, 1);
    if (config->tokenOverride) addKnownValue(values, config->tokenOverride->fileValue, 1);
  }
  for (const auto& [name, raw] : readEnvFile(ctx)) {
    // A value is stored without its surrounding quotes, so KEY="abc" also hides a bare abc
    // elsewhere. The size test keeps a lone quote from counting as a pair.
    std::string value = trimSpace(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    addKnownValue(values, std::move(value));
  }
  return values;
}

}  // namespace

Result<AIAnalysis> requestAnalysis(Context& ctx, Client& client, const std::vector<FileRecord>& files) {
  // What the project's files hold of the user's secrets stays here.
  const std::vector<std::string> secrets = analysisSecrets(ctx, client);
  // Redaction works on a copy; the caller's records keep their real contents.
  std::vector<FileRecord> safe = files;
  for (FileRecord& file : safe) file.content = redactSecrets(file.content, secrets).text;
  std::string body = analysisRequestBody(safe);
  Spinner spinner = startSpinner(ctx, "🤖 AI đang phân tích dự án...");
  Result<AIAnalysis> reply = analyzeProject(client, std::move(body));
  // Runs for success and failure alike, so whatever the caller prints next starts on a cleared
  // line.
  spinner.stop();
  clearLine(ctx);
  return reply;
}

Reported<bool> aiGenDockerfile(Context& ctx, Client& client) {
  std::vector<FileRecord> files = collectProjectFiles(ctx.path("."));
  if (files.empty()) return false;
  auto reply = requestAnalysis(ctx, client, files);
  if (!reply) {
    const Outcome failed = reportError(ctx, reply.error(), "  AI: ");
    if (reply.error().kind == ErrorKind::Interrupted) return failed;
    return false;
  }
  const AIAnalysis& analysis = *reply;
  // A reply without a Dockerfile counts as not written, and any existing file stays untouched.
  if (analysis.dockerfile.empty()) return false;
  // Written like every project file: never through a link or into a special file.
  if (WriteStatus written = writeDockerfileText(ctx.path("."), analysis.dockerfile + "\n"); !written) {
    printFailure(ctx, writeFailureLine(written.error(), "  Không ghi được Dockerfile: "));
    return false;
  }
  printLine(ctx, Color::Green, "  ✓ AI đã tạo Dockerfile (port: " + std::to_string(analysis.port) + ")");
  ctx.print("\n");
  return true;
}

}  // namespace kest
