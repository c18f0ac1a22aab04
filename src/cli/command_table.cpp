// Every command of the tool: its words, help texts, argument rule, flags and action.
#include "cli/command_table.h"

#include "cli/builtin_commands.h"
#include "commands/actions.h"
#include "core/settings.h"

namespace kest {
namespace {

std::string lines(std::initializer_list<std::string_view> texts) {
  std::string out;
  bool first = true;
  for (auto t : texts) {
    if (!first) out += '\n';
    first = false;
    out += t;
  }
  return out;
}

CommandSpec command(std::string use, std::string shortHelp, ArgRule rule, Action action) {
  CommandSpec c;
  c.use = std::move(use);
  c.shortHelp = std::move(shortHelp);
  c.rule = rule;
  c.action = action;
  return c;
}

CommandSpec withAliases(CommandSpec c, std::vector<std::string> aliases) {
  c.aliases = std::move(aliases);
  return c;
}

CommandSpec withLong(CommandSpec c, std::string longHelp) {
  c.longHelp = std::move(longHelp);
  return c;
}

CommandSpec withFlags(CommandSpec c, std::vector<FlagSpec> flags) {
  c.flags = std::move(flags);
  return c;
}

CommandSpec group(std::string use, std::string shortHelp, std::vector<CommandSpec> children) {
  CommandSpec c;
  c.use = std::move(use);
  c.shortHelp = std::move(shortHelp);
  c.children = std::move(children);
  return c;
}

std::string rootLong() {
  return lines({
      "Kest Container CLI - Deploy and manage container apps on Kest Cloud.",
      "",
      "  Code xong → 1 lệnh → App chạy trên cloud.",
      "",
      "Quick start:",
      "  kest-container login              Đăng nhập tài khoản",
      "  kest-container deploy             Deploy dự án hiện tại",
      "  kest-container push               Cập nhật code (giống git push)",
      "  kest-container logs               Xem logs",
      "",
      "Container management:",
      "  kest-container apps               Danh sách apps",
      "  kest-container env set KEY=val    Set biến môi trường",
      "  kest-container scale 3            Scale replicas",
      "  kest-container domain add x.com   Thêm custom domain",
      "",
      "AI & Interactive:",
      "  kest-container chat               Chat với AI trợ lý DevOps",
      "  kest-container shell              Interactive mode (không cần gõ 'kest-container')",
      "",
      "Account:",
      "  kest-container balance            Xem số dư",
      "  kest-container topup              Nạp tiền (QR chuyển khoản)",
      "  kest-container plans              Xem gói dịch vụ",
      "",
      "System:",
      "  kest-container doctor             Kiểm tra môi trường",
      "  kest-container setup              Cài Docker tự động",
      "  kest-container update             Cập nhật CLI mới nhất",
  });
}

std::string analyzeLong() {
  return lines({
      "Sử dụng AI để phân tích cấu trúc dự án và tạo Dockerfile tối ưu.",
      "",
      "AI sẽ đọc package.json, requirements.txt, go.mod, etc. và tạo Dockerfile",
      "phù hợp nhất cho dự án của bạn.",
      "",
      "Examples:",
      "  kest-container analyze              # AI phân tích + tạo Dockerfile",
      "  kest-container ai                   # alias",
  });
}

std::string loginLong() {
  std::string tokenLine =
      "Lấy API Token tại: " + std::string(settings::DashboardURL) + "/profile → mục \"API Tokens\"";
  return lines({
      "Đăng nhập bằng API Token (khuyến nghị) hoặc email/password.",
      "",
      tokenLine,
      "",
      "Examples:",
      "  kest-container login --token YOUR_API_TOKEN",
      "  kest-container login                           # nhập email/password",
  });
}

std::string chatLong() {
  return lines({
      "Chat trực tiếp với AI ngay trong terminal.",
      "AI có thể thực thi lệnh trên máy bạn để debug và fix lỗi.",
      "",
      "Chế độ:",
      "  kest-container chat                    Mở chat interactive",
      "  kest-container chat \"fix lỗi build\"    Hỏi nhanh 1 câu",
      "",
      "Trong chat:",
      "  y / Y         Chạy lệnh AI vừa gợi ý",
      "  !command      Chạy lệnh trực tiếp (vd: !docker ps)",
      "  /run N        Chạy lệnh thứ N",
      "  /run all      Chạy tất cả lệnh AI gợi ý",
      "  /auto         Bật chế độ tự động (AI chạy lệnh không cần hỏi)",
      "  /context      Quét dự án gửi cho AI",
      "  /clear        Xóa lịch sử",
      "  /exit         Thoát",
  });
}

std::string deployLong() {
  return lines({
      "Build Docker image tại máy bạn rồi push lên Kest Cloud registry.",
      "",
      "Yêu cầu: Docker đã cài trên máy bạn.",
      "Chỉ gửi layers thay đổi — lần push thứ 2 trở đi rất nhanh.",
      "",
      "Examples:",
      "  kest-container deploy                    # auto-detect, build & push",
      "  kest-container deploy -i nginx -t alpine # deploy Docker Hub image (no build)",
      "  kest-container deploy --plan app-1x      # chỉ định gói",
  });
}

std::string envLong() {
  return lines({
      "Quản lý env vars của container app.",
      "",
      "Examples:",
      "  kest-container env list                 Xem tất cả env vars",
      "  kest-container env set KEY=value        Set 1 biến",
      "  kest-container env set K1=v1 K2=v2      Set nhiều biến",
      "  kest-container env unset KEY            Xóa 1 biến",
  });
}

std::string pushLong() {
  return lines({
      "Sửa code xong chạy push — rebuild Docker image và push chỉ layers thay đổi.",
      "Nhanh hơn deploy lần đầu vì Docker cache + registry layer dedup.",
      "",
      "Examples:",
      "  kest-container push              # rebuild & push từ .kest.yml",
      "  kest-container push my-app       # chỉ định app",
  });
}

std::string topupLong() {
  return lines({
      "Tạo mã QR chuyển khoản ngân hàng để nạp tiền.",
      "",
      "Quét QR bằng app ngân hàng Việt Nam (ACB, Vietcombank, MBBank, Momo...).",
      "Tiền tự động cộng vào tài khoản sau 1-3 phút.",
      "",
      "Examples:",
      "  kest-container topup              # nhập số tiền",
      "  kest-container topup 100000       # nạp 100,000đ",
      "  kest-container topup 1000000      # nạp 1,000,000đ",
  });
}

// The completion and help commands every command line of this kind offers; the tool adds
// nothing of its own to them.
CommandSpec completionCommand() {
  auto shell = [](std::string name, Action action, std::string longHelp) {
    CommandSpec c = command(name, "Generate the autocompletion script for " + name, ArgRule::none(), action);
    c.longHelp = std::move(longHelp);
    return c;
  };
  CommandSpec c =
      group("completion", "Generate the autocompletion script for the specified shell",
            {
                shell("bash", runCompletionBash,
                      lines({
                          "Generate the autocompletion script for the bash shell.",
                          "",
                          "To load completions in your current shell session:",
                          "",
                          "\tsource <(kest-container completion bash)",
                          "",
                          "To load completions for every new session, execute once:",
                          "",
                          "\tkest-container completion bash > /etc/bash_completion.d/kest-container",
                          "",
                          "You will need to start a new shell for this setup to take effect.",
                      })),
                shell("fish", runCompletionFish,
                      lines({
                          "Generate the autocompletion script for the fish shell.",
                          "",
                          "To load completions in your current shell session:",
                          "",
                          "\tkest-container completion fish | source",
                          "",
                          "To load completions for every new session, execute once:",
                          "",
                          "\tkest-container completion fish > ~/.config/fish/completions/kest-container.fish",
                          "",
                          "You will need to start a new shell for this setup to take effect.",
                      })),
                shell("zsh", runCompletionZsh,
                      lines({
                          "Generate the autocompletion script for the zsh shell.",
                          "",
                          "If shell completion is not already enabled in your environment you will need",
                          "to enable it.  You can execute the following once:",
                          "",
                          "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc",
                          "",
                          "To load completions in your current shell session:",
                          "",
                          "\tsource <(kest-container completion zsh)",
                          "",
                          "To load completions for every new session, execute once:",
                          "",
                          "\tkest-container completion zsh > \"${fpath[1]}/_kest-container\"",
                          "",
                          "You will need to start a new shell for this setup to take effect.",
                      })),
            });
  c.longHelp = lines({
      "Generate the autocompletion script for kest-container for the specified shell.",
      "See each sub-command's help for details on how to use the generated script.",
  });
  return c;
}

CommandSpec helpCommand() {
  return withLong(command("help [command]", "Help about any command", ArgRule::any(), runHelpCommand),
                  lines({
                      "Help provides help for any command in the application.",
                      "Simply type kest-container help [path to command] for full details.",
                  }));
}

CommandSpec buildTree() {
  CommandSpec root = withLong(command("kest-container", "Kest Container CLI - Deploy apps from your terminal",
                                      ArgRule::none(), enterShell),
                              rootLong());

  CommandSpec domain = group("domain", "Quản lý domain", {});
  domain.children.push_back(
      command("add [domain] [app]", "Thêm custom domain", ArgRule::between(1, 2), runDomainAdd));
  domain.children.push_back(command("remove [app]",
                                    "Xóa custom domain (về ." + std::string(settings::AppDomain) + ")",
                                    ArgRule::atMost(1), runDomainRemove));

  CommandSpec env =
      withLong(group("env", "Quản lý biến môi trường",
                     {
                         command("list [app]", "Xem env vars", ArgRule::atMost(1), runEnvList),
                         command("set KEY=VALUE [KEY=VALUE...]", "Set env vars (sẽ redeploy app)",
                                 ArgRule::atLeast(1), runEnvSet),
                         command("unset KEY [KEY...]", "Xóa env vars", ArgRule::atLeast(1), runEnvUnset),
                     }),
               envLong());

  root.children = {
      withLong(withAliases(command("analyze", "AI phân tích dự án và tạo Dockerfile tối ưu", ArgRule::any(),
                                   runAnalyze),
                           {"ai"}),
               analyzeLong()),
      withAliases(command("apps", "Danh sách container apps", ArgRule::any(), runApps), {"ls", "list"}),
      command("info [app-name-or-id]", "Chi tiết app", ArgRule::atMost(1), runInfo),
      command("destroy [app-name-or-id]", "Xóa app", ArgRule::atMost(1), runDestroy),
      command("start [app]", "Khởi động app", ArgRule::atMost(1), runStart),
      command("stop [app]", "Dừng app", ArgRule::atMost(1), runStop),
      command("restart [app]", "Restart app", ArgRule::atMost(1), runRestart),
      command("scale [replicas] [app]", "Scale số replicas", ArgRule::between(1, 2), runScale),
      withFlags(
          withLong(command("login", "Đăng nhập tài khoản Kest Cloud", ArgRule::any(), runLogin), loginLong()),
          {
              {"token", 't', "API Token (hoặc dùng KEST_TOKEN env var để tránh lộ trong shell history)",
               &Session::loginToken},
          }),
      command("logout", "Đăng xuất", ArgRule::any(), runLogout),
      command("whoami", "Xem tài khoản đang đăng nhập", ArgRule::any(), runWhoami),
      command("balance", "Xem số dư tài khoản", ArgRule::any(), runBalance),
      withLong(command("topup [amount]", "Nạp tiền vào tài khoản (QR chuyển khoản ngân hàng)", ArgRule::any(),
                       runTopup),
               topupLong()),
      command("plans", "Xem gói dịch vụ container", ArgRule::any(), runPlans),
      command("usage [app]", "Xem lịch sử chi phí app", ArgRule::atMost(1), runUsage),
      withAliases(command("upgrade [app]", "Nâng/hạ gói dịch vụ", ArgRule::atMost(1), runUpgrade),
                  {"change-plan"}),
      domain,
      withAliases(command("open [app]", "Mở app trong trình duyệt", ArgRule::atMost(1), runOpen), {"browse"}),
      command("ssl [app]", "Kiểm tra & cấp lại SSL certificate", ArgRule::atMost(1), runSSL),
      env,
      withFlags(command("logs [app]", "Xem logs container", ArgRule::atMost(1), runLogs),
                {
                    {"lines", 'n', "Số dòng log", &Session::logsLines},
                }),
      command("status [app]", "Xem trạng thái & metrics", ArgRule::atMost(1), runStatus),
      withAliases(command("terminal [app]", "Mở shell vào container", ArgRule::atMost(1), runTerminal),
                  {"shell", "exec", "ssh"}),
      withLong(withAliases(command("chat [message]", "Chat với Kest AI — trợ lý DevOps thông minh",
                                   ArgRule::any(), runChat),
                           {"ai-chat", "ask"}),
               chatLong()),
      withFlags(
          withLong(
              command("deploy", "Build & deploy dự án hiện tại lên Kest Cloud", ArgRule::any(), runDeploy),
              deployLong()),
          {
              {"image", 'i', "Docker Hub image (skip build, deploy directly)", &Session::deployImage},
              {"tag", 't', "Image tag", &Session::deployTag},
              {"port", 'p', "Container port (auto-detect)", &Session::deployPort},
              {"plan", 0, "Plan slug (e.g. app-05x, app-1x). Interactive if not set", &Session::deployPlan},
              {"name", 'n', "App name (auto-generate if not set)", &Session::deployName},
          }),
      withLong(command("push", "Rebuild & redeploy app (giống git push)", ArgRule::any(), runPush),
               pushLong()),
      command("doctor", "Kiểm tra môi trường và prerequisites", ArgRule::any(), runDoctor),
      command("setup", "Cài đặt Docker và prerequisites tự động", ArgRule::any(), runSetup),
      command("update", "Cập nhật CLI lên phiên bản mới nhất", ArgRule::any(), runUpdate),
      command("version", "Xem phiên bản CLI", ArgRule::any(), runVersion),
      completionCommand(),
      helpCommand(),
  };
  return root;
}

}  // namespace

const CommandSpec& commandTree() {
  static const CommandSpec root = buildTree();
  return root;
}

const FlagSpec& outputFlag() {
  static const FlagSpec flag{"output", 'o', "Output format: table, json", &Session::output};
  return flag;
}

}  // namespace kest
