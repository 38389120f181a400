#include "platform/ini/ini_encoding.h"

#include <cstdint>
#include <utility>

#include "platform/characters.h"

namespace ini {

namespace {

const char kUtf16LeMark[] = "\xff\xfe";

// Code page 1252's characters 0x80 to 0x9F; the five it leaves undefined
// stand for the control characters of the same number, as in Windows.
const char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t From1252(unsigned char c) {
  return c >= 0x80 && c < 0xA0 ? kHigh1252[c - 0x80] : c;
}

char To1252(char32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u < 0x100)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh1252[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

// How many bytes from `pos` on are ASCII, which stands for itself in the
// code page and in UTF-8 alike; most names and values are all ASCII.
std::size_t AsciiRun(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80)
    ++end;
  return end - pos;
}

char16_t Unit(std::string_view bytes, std::size_t i) {
  unsigned char low = static_cast<unsigned char>(bytes[i]);
  unsigned char high = static_cast<unsigned char>(bytes[i + 1]);
  return (high << 8) | low;
}

std::string Utf16ToUtf8(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t u = Unit(bytes, i);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = Unit(bytes, i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    platform::AppendUtf8(u, &text);
  }
  return text;
}

}  // namespace

// Takes the bytes over, so that a file in the code page is not copied.
FileText Decode(std::string bytes) {
  std::string_view view = bytes;
  if (view.substr(0, 2) != kUtf16LeMark)
    return {Encoding::kCodePage, std::move(bytes), ""};
  std::string_view units = view.substr(2);
  return {Encoding::kUtf16Le, Utf16ToUtf8(units),
          std::string(units.substr(units.size() & ~std::size_t{1}))};
}

std::string Encode(const FileText& file) {
  if (file.encoding == Encoding::kCodePage) return file.text;
  return kUtf16LeMark + platform::Utf16LeFromUtf8(file.text) + file.oddByte;
}

std::string ToFileText(Encoding encoding, std::string_view codePage) {
  if (encoding == Encoding::kCodePage) return std::string(codePage);
  std::string text;
  text.reserve(codePage.size());
  for (std::size_t pos = 0; pos < codePage.size();) {
    std::size_t ascii = AsciiRun(codePage, pos);
    text.append(codePage.substr(pos, ascii));
    pos += ascii;
    if (pos < codePage.size())
      platform::AppendUtf8(
          From1252(static_cast<unsigned char>(codePage[pos++])), &text);
  }
  return text;
}

std::string FromFileText(Encoding encoding, std::string_view text) {
  if (encoding == Encoding::kCodePage) return std::string(text);
  std::string value;
  value.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t ascii = AsciiRun(text, pos);
    value.append(text.substr(pos, ascii));
    pos += ascii;
    if (pos == text.size()) break;
    bool valid;
    char32_t u = platform::NextUtf8(text, &pos, &valid);
    // A character beyond 16 bits is two UTF-16 units, each shown as "?".
    if (valid && u >= 0x10000)
      value += "??";
    else
      value += valid ? To1252(u) : '?';
  }
  return value;
}

}  // namespace ini
