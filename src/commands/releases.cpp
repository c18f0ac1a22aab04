// releases (alias history): the app's images in the registry, newest first, the one it runs
// marked.
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/registry.h"
#include "commands/app_releases.h"
#include "commands/commands.h"
#include "console/color.h"
#include "console/document.h"
#include "console/failure_line.h"
#include "console/format.h"
#include "console/report_error.h"
#include "console/table.h"
#include "core/context.h"
#include "deploy/docker.h"
#include "project/get_app.h"

namespace kest {
namespace {

// Lists an app's registry images as a table or, with JSON output, as an array of objects.
// runReleases resolves the app and asks appReleases for its images, which has three results: a
// failure whose outcome is passed on, an empty optional that goes to printForeignImage, and a list
// that may itself be empty. An image counts as current when its tag equals the app's imageTag, and
// rows keep the order of that list.
constexpr const char* kCurrentMark = "●";

// The creation time in this machine's time zone, as the user reads a clock.
std::string localTimeText(const RegistryImage& image) {
  if (image.created.empty()) return "-";
  std::tm local{};
  const std::time_t at = image.createdAt;
  // localtime_r gives null when the time has no calendar form, so the registry's own text is shown
  // instead.
  if (localtime_r(&at, &local) == nullptr) return image.created;
  char text[32];
  // A return of 0 means the text did not fit and the buffer's content is unspecified. A four-digit
  // year needs 19 characters plus the terminator, well within 32.
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return image.created;
  return text;
}

// An image from outside the registry: one line, its reference, without history.
Outcome printForeignImage(Context& ctx, const ContainerApp& app) {
  const std::string reference = app.image + ":" + app.imageTag;
  if (ctx.jsonOutput) {
    // Same three keys as a registry listing, but the tag holds the whole reference: image "nginx"
    // with tag "1.27" gives "nginx:1.27".
    printDocument(ctx,
                  nlohmann::json::array({{{"tag", reference}, {"created", nullptr}, {"current", true}}}));
    return Outcome::Ok;
  }
  ctx.print(renderLightTable({"Tag", "Tạo lúc", "Đang chạy"}, {{reference, "-", kCurrentMark}}) + "\n");
  printPlain(ctx, "  Image không nằm trong registry của Kest: không có lịch sử phát hành.");
  return Outcome::Ok;
}

Outcome runReleases(Context& ctx, Session&, const Words& words) {
  auto target = getApp(ctx, words, AppAccess::Read);
  if (!target) return target.outcome();
  const ContainerApp& app = target->app;
  auto found = appReleases(ctx, *target);
  if (!found) return found.outcome();
  if (!*found) return printForeignImage(ctx, app);
  // The first star opens the result, the second the optional inside it. The pointer refers into
  // found, which must stay alive while images is used.
  const std::vector<RegistryImage>* images = &**found;

  if (ctx.jsonOutput) {
    // Created as an array, so an app without releases prints [] rather than null.
    nlohmann::json document = nlohmann::json::array();
    for (const RegistryImage& image : *images) {
      document.push_back(
          {{"tag", image.tag},
           {"created", image.created.empty() ? nlohmann::json() : nlohmann::json(image.created)},
           {"current", image.tag == app.imageTag}});
    }
    printDocument(ctx, document);
    return Outcome::Ok;
  }
  if (images->empty()) {
    printPlain(ctx, "Chưa có bản phát hành nào. Tạo mới: kest-container deploy");
    return Outcome::Ok;
  }
  std::vector<TableRow> rows;
  for (const RegistryImage& image : *images)
    rows.push_back({image.tag, localTimeText(image), image.tag == app.imageTag ? kCurrentMark : ""});
  ctx.print(renderLightTable({"Tag", "Tạo lúc", "Đang chạy"}, rows) + "\n");
  return Outcome::Ok;
}

}  // namespace

CommandDefinition releasesCommand() {
  return {
      .use = "releases [app-name-or-id]",
      .aliases = {"history"},
      .shortHelp = "Các bản phát hành (image) của app, mới nhất trước",
      .longHelp = lines({
          "Liệt kê các image của app trong registry, mới nhất trước; ● là bản app đang chạy.",
          "Tag latest không phải một bản phát hành.",
      }),
      .examples = lines({
          "  kest-container releases              # app trong .kest.yml",
          "  kest-container releases my-app -o json",
      }),
      .rule = ArgRule::atMost(1),
      .action = runReleases,
  };
}

}  // namespace kest
