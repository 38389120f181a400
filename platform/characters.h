// Characters as the names and texts at the seam hold them, for the
// backends and the INI engine alike.
#ifndef OMBREL_PLATFORM_CHARACTERS_H_
#define OMBREL_PLATFORM_CHARACTERS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

// `c` with the letters a to z upper-cased and every other byte as it is:
// the case that Windows' names and the settings' names set aside.
constexpr char UpperAToZ(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// `name` with its letters a to z in capitals: the same for two names that
// differ only in the case of those letters.
inline std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperAToZ(c);
  return upper;
}

// Whether `a` and `b` are the same name, the case of the letters a to z
// aside: the one comparison of names for the installer, the INI engine and
// the stand-in's lookups, as Windows compares names in ASCII (beyond it,
// Windows' rules of case are wider).
inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAToZ(a[i]) != UpperAToZ(b[i])) return false;
  return true;
}

// Whether every byte of `text` is ASCII, which is itself in every code
// page and in UTF-8.
inline bool IsAscii(std::string_view text) {
  // Eight bytes at a time: the log's texts run to hundreds of KB.
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word & 0x8080808080808080u) return false;
  }
  for (; at < text.size(); ++at)
    if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
  return true;
}

// Appends UTF-8 for any code unit value, lone surrogates included, so that
// text that is not well formed UTF-16 still comes back as it was.
inline void AppendUtf8(char32_t u, std::string* out) {
  if (u < 0x80) {
    *out += static_cast<char>(u);
  } else if (u < 0x800) {
    *out += static_cast<char>(0xC0 | (u >> 6));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    *out += static_cast<char>(0xE0 | (u >> 12));
    *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (u >> 18));
    *out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// The next character of UTF-8 text from `pos` on; a byte that starts no
// sequence stands for itself, marked by `valid` being false.
inline char32_t NextUtf8(std::string_view text, std::size_t* pos, bool* valid) {
  unsigned char c = static_cast<unsigned char>(text[*pos]);
  int length = c < 0x80         ? 1
               : (c >> 5) == 6  ? 2
               : (c >> 4) == 14 ? 3
               : (c >> 3) == 30 ? 4
                                : 0;
  *valid = length > 0 && *pos + length <= text.size();
  char32_t u = length == 1 ? c : c & (0x7F >> length);
  for (int i = 1; *valid && i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[*pos + i]);
    *valid = (next & 0xC0) == 0x80;
    u = (u << 6) | (next & 0x3F);
  }
  if (!*valid) {
    ++*pos;
    return c;
  }
  *pos += length;
  return u;
}

// UTF-8 text as the bytes of UTF-16 in little-endian order, without a mark.
inline std::string Utf16LeFromUtf8(std::string_view text) {
  std::string bytes;
  auto appendUnit = [&bytes](char32_t unit) {
    bytes += static_cast<char>(unit);
    bytes += static_cast<char>(unit >> 8);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    bool valid;
    char32_t u = NextUtf8(text, &pos, &valid);
    if (u >= 0x10000) {
      appendUnit(0xD800 + ((u - 0x10000) >> 10));
      appendUnit(0xDC00 + ((u - 0x10000) & 0x3FF));
    } else {
      appendUnit(u);
    }
  }
  return bytes;
}

}  // namespace platform

#endif  // OMBREL_PLATFORM_CHARACTERS_H_
