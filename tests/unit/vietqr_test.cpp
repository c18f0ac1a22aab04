// The VietQR payload, its checksum, the amount readers and the half-block QR drawing.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/text.h"
#include "fake_context.h"
#include "payments/amount.h"
#include "payments/qr_terminal.h"
#include "payments/qrencode_library.h"
#include "payments/vietqr.h"

namespace kest {
namespace {

TEST(Crc16CCITT, MatchesTheCheckValuesOfCcittFalse) {
  EXPECT_EQ(crc16CCITT("123456789"), 0x29B1);
  EXPECT_EQ(crc16CCITT(""), 0xFFFF);  // nothing processed: the initial value
  EXPECT_EQ(crc16CCITT("A"), 0xB915);
  // Bytes above 0x7F (UTF-8 text) are taken as unsigned bytes.
  EXPECT_EQ(crc16CCITT("\xFF"), 0xFF00);
  EXPECT_EQ(crc16CCITT("đ"), crc16CCITT("\xC4\x91"));
}

TEST(Tlv, WritesTheIdTheByteLengthAndTheValue) {
  EXPECT_EQ(tlv("00", "01"), "000201");
  EXPECT_EQ(tlv("62", ""), "6200");
  EXPECT_EQ(tlv("08", "NAP123"), "0806NAP123");
  // The length counts bytes, not letters.
  EXPECT_EQ(tlv("08", "Nạp"), "0805Nạp");  // "ạ" is three bytes
  EXPECT_EQ(tlv("08", std::string(123, 'x')), "08123" + std::string(123, 'x'));
}

TEST(BuildVietQRData, TransferToVietcombankWithAmountAndContent) {
  EXPECT_EQ(
      buildVietQRData("Vietcombank", "0123456789", "NAP123", 150000),
      "00020101021238540010A00000072701240006970436011001234567890208QRIBFTTA530370454061500005802VN6210"
      "0806NAP12363048E95");
}

TEST(BuildVietQRData, LeavesOutTheAmountAndTheContentWhenThereAreNone) {
  const std::string head = "00020101021238540010A00000072701240006970436011001234567890208QRIBFTTA5303704";
  struct Case {
    double amount;
    std::string content;
    std::string body;  // between the currency and the checksum field
  };
  for (const Case& c : {
           Case{0, "NAP123", "5802VN62100806NAP123"},
           Case{-5, "NAP123", "5802VN62100806NAP123"},
           Case{std::nan(""), "NAP123", "5802VN62100806NAP123"},
           Case{150000, "", "54061500005802VN"},
           Case{0, "", "5802VN"},
       }) {
    const std::string payload = buildVietQRData("VCB", "0123456789", c.content, c.amount);
    ASSERT_EQ(payload.size(), head.size() + c.body.size() + 8) << payload;
    EXPECT_EQ(payload.substr(0, head.size()), head);
    EXPECT_EQ(payload.substr(head.size(), c.body.size()), c.body) << payload;
    // The checksum field is last and covers everything before it, its own ID and length too.
    const std::string checked = payload.substr(0, payload.size() - 4);
    EXPECT_EQ(checked.substr(checked.size() - 4), "6304");
    char crc[5];
    std::snprintf(crc, sizeof crc, "%04X", crc16CCITT(checked));
    EXPECT_EQ(payload.substr(payload.size() - 4), crc);
  }
}

TEST(BuildVietQRData, RoundsTheAmountToWholeDongHalvesToEven) {
  struct Case {
    double amount;
    std::string field;
  };
  for (const Case& c : {Case{100000.5, "5406100000"}, Case{100001.5, "5406100002"},
                        Case{100000.49, "5406100000"}, Case{1e6, "54071000000"}, Case{0.4, "54010"}}) {
    const std::string payload = buildVietQRData("ACB", "1", "", c.amount);
    EXPECT_NE(payload.find("5303704" + c.field + "5802VN"), std::string::npos) << c.amount << " " << payload;
  }
}

TEST(BankBIN, LooksUpNamesInAnyLetterCase) {
  struct Case {
    std::string name;
    std::string bin;
  };
  for (const Case& c : {
           Case{"vcb", "970436"},
           Case{"Vcb", "970436"},
           Case{"VCB", "970436"},
           Case{"Vietcombank", "970436"},
           Case{"HDBank", "970437"},
           Case{"MBBank", "970422"},
           Case{"mb", "970422"},
           Case{"lpb", "970449"},
           Case{"LienVietBank", "970449"},
           Case{"dongabank", "970406"},
           Case{"Sacombank", "970403"},
           Case{"bidv", "970418"},
           // Unknown names, empty ones and near misses fall back to ACB's BIN.
           Case{"", "970416"},
           Case{"Unknown Bank", "970416"},
           Case{" VCB", "970416"},
           Case{"VCB ", "970416"},
           Case{"Ngân hàng", "970416"},
       }) {
    EXPECT_EQ(bankBIN(c.name), c.bin) << c.name;
    // The payload carries the same BIN in the consumer account field.
    EXPECT_NE(buildVietQRData(c.name, "42", "", 0).find("0006" + c.bin + "010242"), std::string::npos)
        << c.name;
  }
}

TEST(BankBINs, EveryBinHasSixDigitsAndEveryNameIsUpperCase) {
  for (const auto& [name, bin] : kBankBINs) {
    EXPECT_EQ(bin.size(), 6u) << name;
    EXPECT_EQ(bin.substr(0, 3), "970") << name;
    EXPECT_EQ(toUpper(name), name);
  }
}

TEST(ParseAmount, ReadsADecimalNumberExactlyAsWritten) {
  struct Case {
    std::string text;
    double value;
  };
  for (const Case& c : {
           Case{"100000", 100000},
           Case{"1000000", 1000000},
           Case{"100000.5", 100000.5},
           Case{"1e6", 1e6},
           Case{"1.5E+5", 150000},
           Case{"+200000", 200000},
           Case{"-200000", -200000},
           Case{".5", 0.5},
           Case{"5.", 5},
           Case{"007", 7},
           // No thousands separators, no unit, no blanks, no other notations: these are 0.
           Case{"1,000,000", 0},
           Case{"1.000.000", 0},
           Case{"100000đ", 0},
           Case{" 100000", 0},
           Case{"100000 ", 0},
           Case{"1_000", 0},
           Case{"0x186A0", 0},
           Case{"", 0},
           Case{".", 0},
           Case{"e5", 0},
           Case{"1e", 0},
           Case{"--1", 0},
           Case{"abc", 0},
           // Values that cannot be sent as a JSON number count as not parsed.
           Case{"NaN", 0},
           Case{"Inf", 0},
           Case{"-infinity", 0},
           Case{"1e400", 0},
       }) {
    EXPECT_EQ(parseAmount(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(ParseTypedAmount, DropsDotsCommasAndTheDongSign) {
  struct Case {
    std::string line;
    double value;
  };
  for (const Case& c : {
           Case{"1.000.000đ", 1000000},
           Case{"1,000,000", 1000000},
           Case{"1000000", 1000000},
           Case{"  150.000 đ", 0},  // the blank inside stays
           Case{"\t150.000đ \r", 150000},
           Case{"\u00a0200000\u3000", 200000},  // Unicode white space at both ends
           Case{"99.999", 99999},
           Case{"100,000.50", 10000050},  // every dot goes, the fraction's too
           Case{"đ", 0},
           Case{"", 0},
           Case{"abc", 0},
           Case{"1Đ", 0},
           Case{"nan", 0},
       }) {
    EXPECT_EQ(parseTypedAmount(c.line), c.value) << '"' << c.line << '"';
  }
}

// A 3x3 symbol whose rows cover every pair of upper and lower modules.
QRModules smallSymbol() {
  QRModules m;
  m.size = 3;
  m.dark = {true,  true,  false,  //
            true,  false, true,   //
            false, true,  true};
  return m;
}

TEST(DrawHalfBlocks, TwoModuleRowsPerLineInsideAQuietZoneOfTwo) {
  // Dark modules are background (" "), light ones ink ("█"); below the odd last row there is
  // no module, so the quiet zone's last row is drawn as upper halves.
  EXPECT_EQ(drawHalfBlocks(smallSymbol()),
            "███████\n"
            "██ ▄▀██\n"
            "███▄▄██\n"
            "▀▀▀▀▀▀▀\n");
}

TEST(EncodeQRModules, MakesTheSmallestSymbolAtLevelMWithFinderPatterns) {
  auto lib = qrencodeLibrary();
  ASSERT_TRUE(lib) << lib.error().message;
  auto small = encodeQRModules(**lib, "KEST");
  ASSERT_TRUE(small) << small.error().message;
  EXPECT_EQ(small->size, 21);
  // The top-left finder: a dark 7x7 ring, a light ring inside, a dark 3x3 core.
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
      const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
      EXPECT_EQ(small->isDark(x, y), ring || core) << x << "," << y;
    }
  }
  // kVersion 1 at level M holds 14 bytes; the VietQR payload needs a larger version.
  auto payload = encodeQRModules(**lib, buildVietQRData("Vietcombank", "0123456789", "NAP123", 150000));
  ASSERT_TRUE(payload);
  EXPECT_GT(payload->size, 21);
  EXPECT_EQ((payload->size - 17) % 4, 0);
  // NUL bytes are encoded, not taken as the end of the text.
  auto withNul = encodeQRModules(**lib, std::string("ab\0cd", 5));
  ASSERT_TRUE(withNul);
}

TEST(EncodeQRModules, RefusesAPayloadTooLongForAnySymbol) {
  auto lib = qrencodeLibrary();
  ASSERT_TRUE(lib) << lib.error().message;
  auto code = encodeQRModules(**lib, std::string(4000, 'x'));
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().message, "payload too long for a QR code");
}

TEST(QrencodeLibrary, AMissingLibraryIsOneClearError) {
  auto lib = loadQrencodeLibrary("libkest-no-such-qrencode.so.4");
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().message.rfind("cannot load libqrencode: ", 0), 0u) << lib.error().message;
  // A library without the functions is refused too (libutf8proc is loaded in every test run).
  auto wrong = loadQrencodeLibrary("libutf8proc.so.2");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("QRcode_encodeString"), std::string::npos) << wrong.error().message;
}

TEST(PrintQRCode, PrintsTheDrawingAndAnEmptyLine) {
  testing::FakeWorld world;
  printQRCode(world.ctx, "KEST");
  auto drawing = renderQRCode("KEST");
  ASSERT_TRUE(drawing);
  EXPECT_EQ(world.out(), *drawing + "\n");
  // 21 modules and the quiet zone: 25 columns, 13 lines.
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = drawing->find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(drawing->substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 13u);
  for (const auto& line : lines) EXPECT_EQ(displayWidth(line), 25u) << line;
  EXPECT_EQ(lines.front(), [] {
    std::string s;
    for (int i = 0; i < 25; ++i) s += "█";
    return s;
  }());
}

TEST(PrintQRCode, WithoutTheLibraryPrintsOneWarningLine) {
  testing::FakeWorld world;
  printQRCode(world.ctx, "KEST",
              Error{"cannot load libqrencode: libqrencode.so.4: cannot open shared object file"});
  EXPECT_EQ(
      world.out(),
      "  ⚠ Không vẽ được mã QR (cannot load libqrencode: libqrencode.so.4: cannot open shared object file), "
      "hãy chuyển khoản theo thông tin ở trên\n");
  world.ctx.color = true;
  world.term.stdoutText.clear();
  printQRCode(world.ctx, std::string(4000, 'x'));
  EXPECT_EQ(
      world.out(),
      "\x1b[33m  ⚠ Không vẽ được mã QR (payload too long for a QR code), hãy chuyển khoản theo thông tin ở "
      "trên\n\x1b[0m");
}

}  // namespace
}  // namespace kest
