// Help and usage texts, in the layout users and scripts have always seen.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_table.h"
#include "cli/help.h"
#include "cli/parse.h"
#include "core/settings.h"

namespace kest {
namespace {

// Parses the words and renders the help of the command they lead to. A request that is not for
// help is reported with the parser's error, but the text is still returned: gtest's fatal
// assertions need a void function.
std::string helpOf(std::vector<std::string> args) {
  Session session;
  ParseResult r = parseCommandLine(args, session);
  EXPECT_EQ(r.kind, ParseResult::Kind::Help) << r.error;
  return helpText(r.path);
}

// A plain pointer, so the text in front of it has to be a std::string for the + to compile. The
// root's usage does not have this section; there --output is listed among the root's own flags.
const char* const kGlobalFlags =
    "Global Flags:\n"
    "  -o, --output string   Output format: table, json (default \"table\")\n";

// Without a long text the short description opens the help. The whole text is compared, so the
// blank lines between the sections count as well.
TEST(Help, LeafCommandWithoutLongText) {
  EXPECT_EQ(helpOf({"info", "--help"}), std::string("Chi tiết app\n"
                                                    "\n"
                                                    "Usage:\n"
                                                    "  kest-container info [app-name-or-id] [flags]\n"
                                                    "\n"
                                                    "Flags:\n"
                                                    "  -h, --help   help for info\n"
                                                    "\n") +
                                            kGlobalFlags);
}

// A group without a subcommand shows its help instead of failing. It adds the list of subcommands
// and the closing hint, which a leaf such as `info` does not have. The names are padded to 12
// columns, as in the root's list, although the longest here has five letters.
TEST(Help, GroupAloneShowsLongTextAndSubcommands) {
  EXPECT_EQ(helpOf({"env"}),
            std::string("Quản lý env vars của container app.\n"
                        "\n"
                        "Examples:\n"
                        "  kest-container env list                 Xem tất cả env vars\n"
                        "  kest-container env set KEY=value        Set 1 biến\n"
                        "  kest-container env set K1=v1 K2=v2      Set nhiều biến\n"
                        "  kest-container env unset KEY            Xóa 1 biến\n"
                        "\n"
                        "Usage:\n"
                        "  kest-container env [command]\n"
                        "\n"
                        "Available Commands:\n"
                        "  list        Xem env vars\n"
                        "  set         Set env vars (sẽ redeploy app)\n"
                        "  unset       Xóa env vars\n"
                        "\n"
                        "Flags:\n"
                        "  -h, --help   help for env\n"
                        "\n") +
                kGlobalFlags +
                "\n"
                "Use \"kest-container env [command] --help\" for more information about a command.\n");
}

// The domain in this description comes from the settings, so the expected text is built from the
// same constant and follows when it changes.
TEST(Help, DomainRemoveNamesTheAppDomain) {
  std::string help = helpOf({"domain", "-h"});
  EXPECT_NE(help.find("  remove      Xóa custom domain (về ." + std::string(settings::kAppDomain) + ")\n"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("  add         Thêm custom domain\n"), std::string::npos) << help;
}

// Flags are sorted by long name, so -h stands between detach and image. A flag without a short
// form is indented by the width of "-h, " to keep the long names in line. The descriptions start
// three blanks after the longest entry, `--smoke-timeout string`, so a longer flag would move the
// whole column.
TEST(Help, FlagsSortedAlignedWithDefaults) {
  std::string help = helpOf({"deploy", "--help"});
  EXPECT_NE(
      help.find(
          "Flags:\n"
          "      --allow-secrets          Vẫn build khi thư mục có file chứa bí mật (không hỏi)\n"
          "      --app string             Cập nhật app này (tên hoặc id), tạo mới với tên này nếu chưa có\n"
          "      --create                 Luôn tạo app mới, kể cả khi đã có app cùng tên\n"
          "      --detach                 Không chờ app chạy: xong khi service đã nhận deploy (in app "
          "và tag)\n"
          "  -h, --help                   help for deploy\n"
          "  -i, --image string           Docker Hub image (skip build, deploy directly)\n"
          "  -n, --name string            App name (auto-generate if not set)\n"
          "      --no-smoke               Không chạy thử image trên máy trước khi push\n"
          "      --plan string            Plan slug (e.g. app-05x, app-1x). Interactive if not set\n"
          "  -p, --port int               Container port (auto-detect)\n"
          "      --smoke-timeout string   Thời gian chờ app trả lời khi chạy thử (vd: 20s) (default "
          "\"20s\")\n"
          "  -t, --tag string             Image tag (default \"latest\")\n"
          "      --wait-timeout string    Thời gian chờ app chạy tối đa (vd: 90s, 5m) (default \"2m\")\n"
          "\n"),
      std::string::npos)
      << help;
  // A match at position 0 means that the long text replaces the short description at the top.
  EXPECT_EQ(help.rfind("Build Docker image tại máy bạn rồi push lên Kest Cloud registry.\n\n", 0), 0u);
  // The last example must be followed by one blank line and then the usage.
  EXPECT_NE(
      help.find(
          "  kest-container deploy --app my-app       # cập nhật my-app, tạo mới nếu chưa có (CI)\n\nUsage:\n"
          "  kest-container deploy [flags]\n"),
      std::string::npos)
      << help;

  // A number's default is shown bare, as in (default 100), while a string's is quoted, as in
  // (default "latest"). The column is narrower than deploy's because it is measured per command.
  std::string logs = helpOf({"logs", "-h"});
  EXPECT_NE(logs.find("  -h, --help        help for logs\n"
                      "  -n, --lines int   Số dòng log (default 100)\n"),
            std::string::npos)
      << logs;
}

// Asked for by an alias, the help still names the command by its main name, which also opens the
// list of aliases.
TEST(Help, AliasesListed) {
  std::string help = helpOf({"shell", "--help"});
  EXPECT_NE(
      help.find(
          "Usage:\n  kest-container terminal [app] [flags]\n\nAliases:\n  terminal, shell, exec, ssh\n\n"),
      std::string::npos)
      << help;
}

TEST(Help, LoginLongTextPointsAtTheDashboard) {
  std::string help = helpOf({"login", "-h"});
  // The address is taken from the settings, as the command's text does; the search also fixes the
  // blank lines around the paragraph.
  EXPECT_NE(help.find("\n\nLấy API Token tại: " + std::string(settings::kDashboardURL) +
                      "/profile → mục \"API Tokens\"\n\nExamples:\n"),
            std::string::npos)
      << help;
  EXPECT_NE(
      help.find("  -t, --token string   API Token (hoặc dùng KEST_TOKEN env var để tránh lộ trong shell "
                "history)\n"),
      std::string::npos)
      << help;
}

// Uses the parsed path directly, because `helpOf` insists on a request for help and the program
// without a word is the interactive mode. The list is sorted by name, whereas the completion
// scripts keep the table's order. The entire text is compared, so adding, renaming or describing a
// command differently has to be matched here.
TEST(Help, RootUsageListsEveryCommandInNameOrder) {
  Session session;
  std::string usage = usageText(parseCommandLine({}, session).path);
  EXPECT_EQ(usage,
            "Usage:\n"
            "  kest-container [flags]\n"
            "  kest-container [command]\n"
            "\n"
            "Available Commands:\n"
            "  analyze     AI phân tích dự án và tạo Dockerfile tối ưu\n"
            "  apps        Danh sách container apps\n"
            "  balance     Xem số dư tài khoản\n"
            "  chat        Chat với Kest AI — trợ lý DevOps thông minh\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  deploy      Build & deploy dự án hiện tại lên Kest Cloud\n"
            "  destroy     Xóa app\n"
            "  doctor      Kiểm tra môi trường và prerequisites\n"
            "  domain      Quản lý domain\n"
            "  env         Quản lý biến môi trường\n"
            "  help        Help about any command\n"
            "  info        Chi tiết app\n"
            "  login       Đăng nhập tài khoản Kest Cloud\n"
            "  logout      Đăng xuất\n"
            "  logs        Xem logs container\n"
            "  open        Mở app trong trình duyệt\n"
            "  plans       Xem gói dịch vụ container\n"
            "  push        Rebuild & redeploy app (giống git push)\n"
            "  releases    Các bản phát hành (image) của app, mới nhất trước\n"
            "  restart     Restart app\n"
            "  rollback    Quay app về bản phát hành trước (hoặc --to TAG)\n"
            "  scale       Scale số replicas\n"
            "  setup       Cài đặt Docker và prerequisites tự động\n"
            "  ssl         Kiểm tra & cấp lại SSL certificate\n"
            "  start       Khởi động app\n"
            "  status      Xem trạng thái & metrics\n"
            "  stop        Dừng app\n"
            "  terminal    Mở shell vào container\n"
            "  topup       Nạp tiền vào tài khoản (QR chuyển khoản ngân hàng)\n"
            "  update      Cập nhật CLI lên phiên bản mới nhất\n"
            "  upgrade     Nâng/hạ gói dịch vụ\n"
            "  usage       Xem lịch sử chi phí app\n"
            "  version     Xem phiên bản CLI\n"
            "  whoami      Xem tài khoản đang đăng nhập\n"
            "\n"
            "Flags:\n"
            "  -h, --help            help for kest-container\n"
            "  -o, --output string   Output format: table, json (default \"table\")\n"
            "  -v, --version         version for kest-container\n"
            "\n"
            "Use \"kest-container [command] --help\" for more information about a command.\n");
}

TEST(Help, RootHelpOpensWithTheLongText) {
  std::string help = helpOf({"--help"});
  // A match at position 0 again: nothing may be printed before the title.
  EXPECT_EQ(help.rfind("Kest Container CLI - Deploy and manage container apps on Kest Cloud.\n"
                       "\n"
                       "  Code xong → 1 lệnh → App chạy trên cloud.\n",
                       0),
            0u);
  // Scripts find the exit statuses at the end of the overview, before the usage.
  EXPECT_NE(help.find("  kest-container update             Cập nhật CLI mới nhất\n\nScripts & CI:\n"),
            std::string::npos);
  EXPECT_NE(help.find("Exit status:\n  0  Thành công\n  1  Lỗi"), std::string::npos) << help;
  // Joins the last exit status to the usage heading, so a line slipped in between would fail.
  // Status 4 is the one the chat tests expect for an absent or refused token.
  EXPECT_NE(help.find("  4  Chưa đăng nhập hoặc token bị từ chối (401)\n\nUsage:\n"), std::string::npos)
      << help;
}

// The overview's command lines come from the table: each names its command as the table does,
// and the interactive shell is the program without a command word (`shell` is terminal's alias).
TEST(Help, RootOverviewListsTheTablesCommands) {
  std::string help = helpOf({"--help"});
  // One search over the whole block fixes the order of the groups, the order within them and the
  // column of the descriptions; a line added, dropped or moved fails it.
  EXPECT_NE(
      help.find("Quick start:\n"
                "  kest-container login              Đăng nhập tài khoản\n"
                "  kest-container deploy             Deploy dự án hiện tại\n"
                "  kest-container push               Cập nhật code (giống git push)\n"
                "  kest-container logs               Xem logs\n"
                "\n"
                "Container management:\n"
                "  kest-container apps               Danh sách apps\n"
                "  kest-container env set KEY=val    Set biến môi trường\n"
                "  kest-container scale 3            Scale replicas\n"
                "  kest-container domain add x.com   Thêm custom domain\n"
                "\n"
                "AI & Interactive:\n"
                "  kest-container chat               Chat với AI trợ lý DevOps\n"
                "  kest-container                    Interactive mode (không cần gõ 'kest-container')\n"
                "\n"
                "Account:\n"
                "  kest-container balance            Xem số dư\n"
                "  kest-container topup              Nạp tiền (QR chuyển khoản)\n"
                "  kest-container plans              Xem gói dịch vụ\n"
                "\n"
                "System:\n"
                "  kest-container doctor             Kiểm tra môi trường\n"
                "  kest-container setup              Cài Docker tự động\n"
                "  kest-container update             Cập nhật CLI mới nhất\n"
                "\n"
                "Scripts & CI:\n"
                "  -o json                           Một tài liệu JSON trên stdout (thông báo ra stderr)\n"
                "  KEST_TOKEN, KEST_API_ENDPOINT     Dùng được cả khi chưa có ~/.kest/config.json\n"
                "\n"
                "Exit status:\n"),
      std::string::npos)
      << help;

  // Every command word of a line is the name of a command below the one before it (the words
  // after the last command are its example).
  std::istringstream lines(help.substr(0, help.find("Exit status:")));
  // Counts the lines checked, because a loop that matched nothing would otherwise pass.
  int commandLines = 0;
  for (std::string line; std::getline(lines, line);) {
    // Takes the lines that start with two blanks and the program's name, which leaves out the
    // headings and the lines about -o json and the environment variables.
    if (!line.starts_with("  kest-container")) continue;
    ++commandLines;
    // The first run of three blanks separates the command from its description, so the
    // description's words are not taken for commands. For the interactive mode just the program's
    // name remains, and the walk below has nothing to look up.
    std::istringstream words(line.substr(0, line.find("   ")));
    std::string word;
    words >> word;  // the program
    // The walk starts at the root and moves a borrowed pointer down the table; nothing is copied
    // or freed.
    const CommandDefinition* at = &commandTree();
    while (words >> word) {
      const CommandDefinition* next = at->child(word);
      // The first word that names no child ends the walk. In `env set KEY=val` the steps are env,
      // then set below env, and KEY=val stops it as the example's argument.
      if (next == nullptr) break;
      // A child can be reached by an alias too, so the name is compared as well: an overview line
      // that used an alias would fail here.
      EXPECT_EQ(next->name(), word) << line;
      EXPECT_FALSE(next->hidden) << line;
      at = next;
    }
  }
  // Four lines under Quick start, four for containers, two for AI, three for the account and three
  // for the system. A command line added to the overview needs this number raised.
  EXPECT_EQ(commandLines, 16);
}

TEST(Help, ChatLongTextKeepsItsQuotedExample) {
  // Asks through the alias `ask` and still gets the text of chat. The example's double quotes have
  // to reach the screen unescaped, since users copy the line into a shell.
  std::string help = helpOf({"ask", "-h"});
  EXPECT_NE(help.find("\n  kest-container chat \"fix lỗi build\"    Hỏi nhanh 1 câu\n"), std::string::npos)
      << help;
}

}  // namespace
}  // namespace kest
