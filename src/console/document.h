// The JSON document a command gives with --output json, and the terminal that keeps standard
// output for it alone.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/context.h"

namespace kest {

// The document's text: two-space indent and a final line feed. Every character a terminal
// could act on is written as a \u escape (control characters, DEL, C1, bidi controls), so the
// text holds no such byte while a JSON reader gets the same values back; bytes that are not
// UTF-8 become U+FFFD.
std::string documentText(const nlohmann::json& document);

// Writes the document to standard output: ctx.documentOut in JSON mode, else ctx.term.
void printDocument(Context& ctx, const nlohmann::json& document);

// One document of a stream of them (`logs -f -o json`): compact, on one line, escaped as
// documentText() escapes, with a final line feed; printDocumentLine writes it where
// printDocument writes.
std::string documentLine(const nlohmann::json& document);
void printDocumentLine(Context& ctx, const nlohmann::json& document);

// The terminal of a command run with --output json: what the command prints goes to standard
// error (prompts and progress stay visible, failures keep their one line), standard output is
// reached only through document(). It reports no terminal on standard output, so nothing
// animates and nothing is coloured.
class DocumentModeTerminal : public Terminal {
 public:
  explicit DocumentModeTerminal(Terminal& inner) : inner_(inner) {}

  void out(std::string_view text) override { inner_.err(text); }
  void err(std::string_view text) override { inner_.err(text); }
  bool stdoutIsTerminal() const override { return false; }
  bool stdinIsTerminal() const override { return inner_.stdinIsTerminal(); }
  std::optional<InputLine> readLine() override { return inner_.readLine(); }
  std::optional<std::string> readSecret() override { return inner_.readSecret(); }
  std::optional<std::string> outputError() const override { return inner_.outputError(); }

 private:
  Terminal& inner_;
};

}  // namespace kest
