// Characters as the names and texts at the seam hold them, for the
// backends and the INI engine alike.
#ifndef OMBREL_PLATFORM_CHARACTERS_H_
#define OMBREL_PLATFORM_CHARACTERS_H_

#include <string>

namespace platform {

// `c` with the letters a to z upper-cased and every other byte as it is:
// the case that Windows' names and the settings' names set aside.
constexpr char UpperAToZ(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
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

}  // namespace platform

#endif  // OMBREL_PLATFORM_CHARACTERS_H_
