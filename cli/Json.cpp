#include "cli/Json.h"

#include <cstdio>
#include <string>

#include "platform/TextCodec.h"

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void WriteEscape(std::ostream& out, unsigned code) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
  out << escaped;
}

}  // namespace

void TJsonWriter::BeforeValue() {
  if (!FAfterKey && !FFirst) FOut << ',';
  FFirst = false;
  FAfterKey = false;
}

void TJsonWriter::BeginObject() {
  BeforeValue();
  FOut << '{';
  FFirst = true;
}

void TJsonWriter::EndObject() {
  FOut << '}';
  FFirst = false;
}

void TJsonWriter::BeginArray() {
  BeforeValue();
  FOut << '[';
  FFirst = true;
}

void TJsonWriter::EndArray() {
  FOut << ']';
  FFirst = false;
}

TJsonWriter& TJsonWriter::Key(std::string_view Name) {
  String(Name);
  FOut << ':';
  FAfterKey = true;
  return *this;
}

// The text stays UTF-8; a byte that isn't part of valid UTF-8 (decoded as a
// lone surrogate) is written as that surrogate's escape, so the output is
// valid UTF-8 and a reader can still tell the byte.
void TJsonWriter::String(std::string_view Utf8) {
  BeforeValue();
  FOut << '"';
  std::u16string valid;
  const auto flush = [&] {
    const std::string bytes = platform::Utf16ToUtf8(valid);
    valid.clear();
    for (const char c : bytes) {
      if (c == '"' || c == '\\') {
        FOut << '\\' << c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        WriteEscape(FOut, static_cast<unsigned char>(c));
      } else {
        FOut << c;
      }
    }
  };
  for (const char16_t c : platform::Utf8ToUtf16(Utf8)) {
    // A low surrogate after a high one completes a pair; alone, it is a byte.
    if (!IsLowSurrogate(c) || (!valid.empty() && IsHighSurrogate(valid.back()))) {
      valid += c;
      continue;
    }
    flush();
    WriteEscape(FOut, c);
  }
  flush();
  FOut << '"';
}

void TJsonWriter::Number(std::int64_t Value) {
  BeforeValue();
  FOut << Value;
}

void TJsonWriter::Boolean(bool Value) {
  BeforeValue();
  FOut << (Value ? "true" : "false");
}

void TJsonWriter::Null() {
  BeforeValue();
  FOut << "null";
}
