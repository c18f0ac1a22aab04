#include "payments/vietqr.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "console/text.h"

namespace kest {

std::string_view bankBIN(std::string_view bankName) {
  const std::string key = toUpper(bankName);
  for (const auto& [name, bin] : kBankBINs) {
    if (name == key) return bin;
  }
  return kFallbackBankBIN;
}

std::string tlv(std::string_view id, std::string_view value) {
  return fmt::format("{}{:02d}{}", id, value.size(), value);
}

std::uint16_t crc16CCITT(std::string_view bytes) {
  std::uint16_t crc = 0xFFFF;
  for (unsigned char byte : bytes) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

namespace {

// Whole dong, rounded like printf's "%.0f" (the exact binary value, halves to even). The
// largest finite double has 309 digits.
std::string wholeDong(double amount) {
  char text[320];
  std::snprintf(text, sizeof text, "%.0f", amount);
  return text;
}

}  // namespace

std::string buildVietQRData(std::string_view bankName, std::string_view accountNumber,
                            std::string_view transferContent, double amount) {
  const std::string consumer = tlv("00", bankBIN(bankName)) + tlv("01", accountNumber);
  const std::string merchant = tlv("00", "A000000727") + tlv("01", consumer) + tlv("02", "QRIBFTTA");

  std::string payload = tlv("00", "01") + tlv("01", "12") + tlv("38", merchant) + tlv("53", "704");
  // An infinite amount has no decimal form; it is left out like an amount of 0.
  if (amount > 0 && std::isfinite(amount)) payload += tlv("54", wholeDong(amount));
  payload += tlv("58", "VN");
  if (!transferContent.empty()) payload += tlv("62", tlv("08", transferContent));
  payload += "6304";
  payload += fmt::format("{:04X}", crc16CCITT(payload));
  return payload;
}

}  // namespace kest
