// The VietQR bank-transfer payload: the EMVCo merchant-presented QR text in the form NAPAS
// defines for transfers to a bank account, with its CRC-16 checksum.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kest {

// A bank's short name (upper case) and its NAPAS bank identification number (BIN). The size
// is deduced: a fixed size larger than the list would leave empty entries that match "".
inline constexpr auto kBankBINs = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"ACB", "970416"},          {"VCB", "970436"},        {"VIETCOMBANK", "970436"},  {"TCB", "970407"},
    {"TECHCOMBANK", "970407"},  {"MB", "970422"},         {"MBBANK", "970422"},       {"VPB", "970432"},
    {"VPBANK", "970432"},       {"TPB", "970423"},        {"TPBANK", "970423"},       {"BIDV", "970418"},
    {"VTB", "970415"},          {"VIETINBANK", "970415"}, {"AGRIBANK", "970405"},     {"SACOMBANK", "970403"},
    {"STB", "970403"},          {"HDBANK", "970437"},     {"OCB", "970448"},          {"SHB", "970443"},
    {"MSB", "970426"},          {"EXIMBANK", "970431"},   {"SCB", "970429"},          {"SEABANK", "970440"},
    {"ABBANK", "970425"},       {"NAMABANK", "970428"},   {"BAOVIETBANK", "970438"},  {"PVCOMBANK", "970412"},
    {"LIENVIETBANK", "970449"}, {"LPB", "970449"},        {"KIENLONGBANK", "970452"}, {"VIETABANK", "970427"},
    {"DONGABANK", "970406"},
});

// The BIN used for a bank the table does not know.
inline constexpr std::string_view kFallbackBankBIN = "970416";

// The BIN of a bank name in any letter case; kFallbackBankBIN when the name is unknown.
std::string_view bankBIN(std::string_view bankName);

// One field: the two-digit ID, the value's length in bytes (at least two digits) and the value.
std::string tlv(std::string_view id, std::string_view value);

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF, no reflection, no final XOR).
std::uint16_t crc16CCITT(std::string_view bytes);

// The payload for a transfer of `amount` dong (no amount field when it is not above 0) with
// the given content (no additional-data field when it is empty).
std::string buildVietQRData(std::string_view bankName, std::string_view accountNumber,
                            std::string_view transferContent, double amount);

}  // namespace kest
