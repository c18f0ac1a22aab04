// ai-chat: rule-based answers in the assistant's voice.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "mock_ai_rules.h"

namespace kest::mock {
namespace {

// ASCII letters only: Vietnamese keywords are matched as typed in lower case.
std::string lower(std::string text) {
  // The cast keeps the argument non-negative for the bytes of Vietnamese letters, as tolower
  // requires.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A plain search for parts of words: "file" is also found in "dockerfile". The order of the tests
// in chatAnswer depends on this.
bool mentions(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return text.find(w) != std::string::npos; });
}

// rfind with position 0 can match only at the very start, so it does not search through the rest
// of a long text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The name must match exactly, case included. The pointer leads into the caller's list and is good
// only as long as that list is unchanged.
const NamedText* findContext(const std::vector<NamedText>& context, const std::string& name) {
  auto it = std::find_if(context.begin(), context.end(), [&](const NamedText& c) { return c.name == name; });
  return it == context.end() ? nullptr : &*it;
}

// "Directory: shop" -> "shop" with its entry count, from the client's context.
std::string directoryNote(const std::vector<NamedText>& context) {
  // The first item with the prefix wins.
  for (const auto& item : context) {
    if (startsWith(item.name, "Directory: ")) {
      size_t entries =
          item.content.empty() ? 0 : 1 + std::count(item.content.begin(), item.content.end(), '\n');
      // 11 is the length of "Directory: ". Entries are counted as lines: three names joined by two
      // line feeds give 3. The closing blank lets the note stand directly before another sentence.
      return fmt::format("Thư mục hiện tại là {} ({} mục). ", item.name.substr(11), entries);
    }
  }
  return "";
}

std::string proposal(const std::string& intro, const std::string& command, const std::string& after) {
  return intro + "\n\n```bash\n" + command + "\n```\n\n" + after;
}

// Output of commands the client ran for us: summarise, propose nothing.
std::string reportAnswer(const std::string& report) {
  size_t commands = 0;
  // Each command is expected as a line that starts with "$ ". The ++pos moves past the hit,
  // without which find would return the same one for ever.
  for (size_t pos = 0; (pos = report.find("\n$ ", pos)) != std::string::npos; ++pos) ++commands;
  std::smatch match;
  // Static, so the pattern is compiled once rather than for each report.
  static const std::regex kExit(R"(\[exit code: (-?\d+)\])");
  // Stops at the first marker in the report; the group holds its number, minus sign included, for
  // the answer.
  if (std::regex_search(report, match, kExit)) {
    return fmt::format(
        "Có lệnh chưa chạy thành công (exit code {}).\n\n"
        "Nguyên nhân thường gặp:\n"
        "- chương trình chưa được cài trên máy\n"
        "- Docker daemon chưa chạy hoặc user chưa thuộc nhóm docker\n\n"
        "Kiểm tra lại môi trường bằng kest-container doctor rồi hỏi tiếp nhé.",
        match[1].str());
  }
  // Looked at only when no exit code was found, so a report with both markers gets the answer
  // above.
  if (report.find("[error:") != std::string::npos) {
    return "Không chạy được lệnh trên máy của bạn. Hãy kiểm tra bash đã được cài chưa.";
  }
  // Names at least one command, even when no "$ " line was found in the report.
  return fmt::format(
      "Đã xem kết quả của {} lệnh: mọi thứ chạy bình thường, không thấy lỗi.\n\n"
      "Bước tiếp theo: deploy dự án bằng kest-container deploy, "
      "hoặc hỏi tôi nếu muốn xem thêm điều gì.",
      std::max<size_t>(commands, 1));
}

}  // namespace

std::string chatAnswer(const std::vector<ChatTurn>& messages, const std::vector<NamedText>& context) {
  std::string question;
  // Goes from the end to find the latest user turn. If there is none, question stays empty,
  // matches no keyword and gets the greeting at the bottom.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->role == "user") {
      question = it->content;
      break;
    }
  }
  // Comes before the keywords and looks at the text as sent. Command output may well contain words
  // such as docker or file, which would bring another proposal and keep an auto-executing client
  // going.
  if (startsWith(question, "Tôi đã chạy lệnh, kết quả:") || startsWith(question, "Kết quả:")) {
    return reportAnswer(question);
  }
  std::string text = lower(question);
  std::string where = directoryNote(context);

  // The tests run from here down and the first hit answers. This one has to be ahead of the next
  // and of the file list, because "dockerfile" contains both "docker" and "file".
  if (mentions(text, {"dockerfile"})) {
    if (findContext(context, "Dockerfile")) {
      return proposal("Dự án của bạn đã có Dockerfile. Xem lại nội dung của nó:", "cat Dockerfile",
                      "Nếu EXPOSE khớp với port ứng dụng lắng nghe, bạn có thể deploy ngay.");
    }
    return "Dự án chưa có Dockerfile. Chạy kest-container analyze để AI tạo Dockerfile, "
           "hoặc kest-container deploy sẽ tự tạo từ template theo stack.";
  }
  if (mentions(text, {"docker", "container"})) {
    return proposal("Để xem các container đang chạy trên máy, dùng lệnh:", "docker ps",
                    "Cột STATUS cho biết container nào đang chạy, cột PORTS cho biết port đã mở.");
  }
  if (mentions(text, {"disk", "dung lượng", "ổ đĩa", "ổ cứng"})) {
    return proposal("Kiểm tra dung lượng ổ đĩa còn trống:", "df -h",
                    "Build image cần vài GB trống; nếu gần đầy, dọn bằng docker system prune.");
  }
  // The blank in " ls" keeps words such as "tools" from matching; the startsWith test covers a
  // question that opens with the command.
  if (mentions(text, {"file", "thư mục", "folder", "dự án", "project", "cấu trúc", " ls", "liệt kê"}) ||
      startsWith(text, "ls")) {
    return proposal(where + "Liệt kê các file trong thư mục dự án:", "ls -la",
                    "Tôi sẽ xem danh sách file để đoán stack của dự án.");
  }
  // The word boundaries keep "login" and "blog" out, which a plain search for "log" would take in.
  static const std::regex kLogWord(R"(\blogs?\b)");
  if (std::regex_search(text, kLogWord) || mentions(text, {"lỗi", "error", "debug"})) {
    return proposal(
        "Log của app trên Kest Cloud xem bằng kest-container logs. "
        "Trên máy bạn, kiểm tra cả các container đã dừng:",
        "docker ps -a", "Container có STATUS Exited là container đã lỗi hoặc đã dừng.");
  }
  if (mentions(text, {"deploy", "triển khai"})) {
    // Tells the user whether the Dockerfile from the context will be used or one will be made; it
    // goes at the end of the steps.
    std::string dockerfile = findContext(context, "Dockerfile")
                                 ? "Dự án đã có Dockerfile, sẽ được dùng nguyên trạng.\n"
                                 : "Chưa có Dockerfile: công cụ sẽ tự tạo theo stack của dự án.\n";
    return where + "Các bước deploy:\n\n1. Đăng nhập: kest-container login\n" +
           "2. Trong thư mục dự án chạy kest-container deploy\n" +
           "3. Xem trạng thái: kest-container status\n\n" + dockerfile;
  }
  // Reached when no keyword matched. where is empty if the client sent no directory, and the
  // sentence still reads on.
  return "Xin chào! Tôi là Kest AI (bản giả lập cục bộ). " + where +
         "Hãy hỏi tôi về container Docker, các file trong dự án, dung lượng ổ đĩa, log hoặc cách deploy.";
}

std::vector<std::string> answerPieces(const std::string& answer, size_t wordsPerPiece) {
  std::vector<std::string> pieces;
  std::string current;
  size_t words = 0;
  // Going byte by byte is fine for UTF-8: the bytes of a blank and a line feed never occur inside
  // a longer character, so a cut cannot split one.
  for (char c : answer) {
    current += c;
    if (c == ' ' || c == '\n') {
      // Every blank or line feed counts as the end of a word. With 3 words per piece "a b c d"
      // gives "a b c " and "d"; a setting of 0 works like 1.
      if (++words >= std::max<size_t>(1, wordsPerPiece)) {
        pieces.push_back(std::move(current));
        // A moved-from string has no certain content, so it is emptied before the next piece is
        // collected.
        current.clear();
        words = 0;
      }
    }
  }
  // Picks up the words after the last full piece, which would otherwise be lost; an answer that
  // ends exactly on a cut leaves nothing to add.
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

}  // namespace kest::mock
