// The hex form in which the profile probe and its test pass bytes, so that
// blanks, high bytes and empty strings survive a line of text. An empty
// string is "."; "-" is read as empty too.
#ifndef OMBREL_TESTS_HEX_H_
#define OMBREL_TESTS_HEX_H_

#include <string>

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex.empty() ? "." : hex;
}

inline std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

#endif  // OMBREL_TESTS_HEX_H_
