/*
 * Builds the fixed Vietnamese reference tables as pairs of a name and a text. Each function fills
 * a function-local static on its first call and returns a const reference to it, so callers share
 * one copy and have nothing to free. The entries are only text: nothing here reads a variable,
 * opens a file or sets an exit status, so a change of behaviour elsewhere has to be carried into
 * these words by hand.
 */
#include "cli/tool_reference.h"

#include "project/kest_yml.h"

namespace kest {

const std::vector<ReferenceEntry>& exitStatuses() {
  static const std::vector<ReferenceEntry> statuses{
      {"0", "Thành công"},
      {"1", "Lỗi (lệnh thất bại, không tìm thấy app, Docker/deploy lỗi, API từ chối)"},
      {"2", "Đã hủy hoặc từ chối ở câu hỏi xác nhận, hoặc thiếu câu trả lời bắt buộc"},
      {"4", "Chưa đăng nhập hoặc token bị từ chối (401)"},
  };
  return statuses;
}

const ReferenceEntry& passedOnStatus() {
  // A single entry with a word for its name, because the passed-on codes have no fixed list. 130
  // is the shell convention 128 + 2, SIGINT being signal 2.
  static const ReferenceEntry status{
      "khác", "terminal và exec trả về mã thoát của shell hoặc lệnh chạy trong app; 130 sau Ctrl-C"};
  return status;
}

const std::vector<ReferenceEntry>& environmentVariables() {
  // One entry can cover several variables, as the proxy one does, so a name is a label to print
  // and not a key for getenv. The 120 seconds is repeated here as text and does not follow the
  // real default.
  static const std::vector<ReferenceEntry> variables{
      {"KEST_TOKEN",
       "Token dùng cho lần chạy này thay cho token đã lưu, có hay không có tệp cấu hình; "
       "không bao giờ được ghi vào tệp. login kiểm tra nó"},
      {"KEST_API_ENDPOINT",
       "Địa chỉ API dùng cho lần chạy này thay cho địa chỉ đã lưu, có hay không có tệp "
       "cấu hình; không bao giờ được ghi vào tệp"},
      {"KEST_REGISTRY_HOST",
       "Registry (host hoặc host:port) mà deploy và push gắn tag, đăng nhập và đẩy image lên, thay "
       "cho registry có sẵn (vd. registry của kest-mock trên 127.0.0.1)"},
      {"KEST_DOWNLOAD_BASE_URL",
       "Khi có giá trị: thay trang tải về có sẵn, nơi update lấy /cli/<bản phát "
       "hành>, chữ ký .minisig và tệp .sha256 của nó (mirror, kiểm thử); chữ ký vẫn "
       "phải là của khóa phát hành"},
      {"KEST_AI_COMMAND_TIMEOUT",
       "Số giây một lệnh do AI đề xuất được chạy trước khi bị dừng (mặc định 120)"},
      {"HOME",
       "Thư mục nhà, nơi có ~/.kest; khi không đặt thì lấy từ cơ sở dữ liệu mật khẩu; HOME tương đối "
       "bị từ chối"},
      {"NO_COLOR", "Có giá trị thì tắt màu (đầu ra không phải terminal cũng vậy)"},
      {"TERM", "TERM=dumb tắt màu và trình soạn dòng của shell; terminal gửi nó cho phiên từ xa"},
      {"SSL_CERT_FILE", "Tệp chứng chỉ CA cho HTTPS (mặc định: thư mục chứng chỉ đã băm của hệ thống)"},
      {"SSL_CERT_DIR", "Thư mục chứng chỉ CA đã băm cho HTTPS"},
      {"http_proxy, https_proxy, no_proxy", "Proxy, như thường lệ (cả HTTPS_PROXY, ALL_PROXY, NO_PROXY)"},
  };
  return variables;
}

const std::vector<ReferenceEntry>& toolFiles() {
  // The project file's name comes from kKestYmlFile, so that row follows a rename; the other three
  // are literals.
  static const std::vector<ReferenceEntry> files{
      {"~/.kest/config.json",
       "Cấu hình người dùng: api_endpoint, token, email, output_format. Luôn ở chế độ "
       "0600, trong thư mục đóng với người khác; tối đa 1 MiB"},
      {"~/.kest/config.json.bak",
       "Tệp cấu hình không đọc được mà login hoặc logout đã thay, giữ lại nguyên bản"},
      {kKestYmlFile, "Trong thư mục dự án: app mà thư mục này đã deploy thành; deploy ghi, push đọc"},
      {".env", "Trong thư mục dự án: deploy gửi các biến của nó cho app; chat ẩn các giá trị của nó với AI"},
  };
  return files;
}

}  // namespace kest
