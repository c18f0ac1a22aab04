// The service's AI writes a Dockerfile from the picture of the project: the request, the
// reply and the saving of the file, shared by `analyze` and the quiet variant used by deploy.
#pragma once
#include <string>
#include <vector>

#include "api/ai.h"
#include "api/client.h"
#include "core/outcome.h"
#include "core/result.h"
#include "detect/collect_files.h"

namespace kest {

struct Context;

// {"files": [{"name": ..., "content": ...}, ...]} with the keys in that order; bytes that are
// not UTF-8 (a content cut inside a letter) are replaced, so this never fails.
std::string analysisRequestBody(const std::vector<FileRecord>& files);

// Posts the records, their contents passed through the redactor (core/redaction.h: the tokens
// the tool knows, its environment's secrets, the .env values, secret keys' values), under the spinner "🤖
// AI đang phân tích dự án...", which is stopped and its line cleared before returning.
Result<AIAnalysis> requestAnalysis(Context& ctx, Client& client, const std::vector<FileRecord>& files);

// Lets the AI write "Dockerfile" without showing or asking; true when it was written. Prints
// only a failed request (reportError) and the success line. A request stopped with Ctrl-C is
// the one failure: it ends the caller too, without a word.
Reported<bool> aiGenDockerfile(Context& ctx, Client& client);

}  // namespace kest
