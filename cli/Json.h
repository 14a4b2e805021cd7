// Machine output: JSON text written as it goes, UTF-8, keys in the order given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

class TJsonWriter {
 public:
  explicit TJsonWriter(std::ostream& Out) : FOut(Out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next value in an object.
  TJsonWriter& Key(std::string_view Name);
  void String(std::string_view Utf8);
  void Number(std::int64_t Value);
  void Boolean(bool Value);
  void Null();

 private:
  void BeforeValue();

  std::ostream& FOut;
  bool FFirst = true;
  bool FAfterKey = false;
};
