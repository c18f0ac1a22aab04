// The emulator's "AI": fixed rules instead of a model, so answers are the same every time.
#pragma once
#include <string>
#include <vector>

namespace kest::mock {

struct NamedText {
  std::string name;
  std::string content;
};

struct ChatTurn {
  std::string role;  // "user", "assistant", "system"
  std::string content;
};

struct DockerfileAnswer {
  std::string stack;       // "node", "python", "go", "static"
  std::string dockerfile;  // without a final line feed
  int port = 0;
};

inline constexpr const char* kMockModel = "kest-mock-rules-1";

// A Dockerfile for the posted project files: node for package.json, python for
// requirements.txt or pyproject.toml, go for go.mod (first match in that order), else a static
// site served by nginx.
DockerfileAnswer dockerfileFor(const std::vector<NamedText>& files);

// The answer to the last turn of a conversation (which comes from the user). Answers to
// questions about containers, files or disk space propose one harmless command in a ```bash
// block; a report of command output is answered without proposing anything, so an
// auto-executing client stops after one round.
std::string chatAnswer(const std::vector<ChatTurn>& messages, const std::vector<NamedText>& context);

// The answer cut into pieces of a few words, at blanks and line ends (never inside a UTF-8
// character); joined they give the answer back.
std::vector<std::string> answerPieces(const std::string& answer, size_t wordsPerPiece = 3);

}  // namespace kest::mock
