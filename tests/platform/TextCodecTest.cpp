#include <gtest/gtest.h>

#include "platform/TextCodec.h"

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

TEST(TextCodec, DecodesValidUtf8IntoUtf16) {
  EXPECT_EQ(Utf8ToUtf16("abc"), u"abc");
  EXPECT_EQ(Utf8ToUtf16("\xE7\x85\xA7\xE7\x89\x87"), u"照片");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x93\xB7"), u"\U0001F4F7");  // outside the BMP: a pair
  EXPECT_EQ(Utf16ToUtf8(u"照片 \U0001F4F7"), "\xE7\x85\xA7\xE7\x89\x87 \xF0\x9F\x93\xB7");
}

// Names on a device are bytes; whatever they hold must come back unchanged.
TEST(TextCodec, InvalidBytesRoundTripExactly) {
  const std::string cases[] = {
      "\xFF",                       // never valid
      "caf\xE9.jpg",                // Latin-1, not UTF-8
      "\xC0\xAF",                   // overlong "/"
      "\xED\xB2\x80",               // an encoded surrogate
      "\xE7\x85",                   // truncated sequence at the end
      "\xF4\x90\x80\x80",           // past U+10FFFF
      "ok\x80\x81mid\xE7\x85\xA7",  // stray continuation bytes then valid text
  };
  for (const std::string& bytes : cases) {
    const std::u16string text = Utf8ToUtf16(bytes);
    EXPECT_EQ(Utf16ToUtf8(text), bytes) << "case of " << bytes.size() << " bytes";
  }
}

TEST(TextCodec, InvalidByteBecomesLoneSurrogate) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF"), std::u16string(u"a\xDCFF"));
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF").size(), 2u);  // each byte escaped on its own
}

TEST(TextCodec, SurrogatesNotFromTheDecoderBecomeReplacementCharacter) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xD800x")), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xDC10")), "\xEF\xBF\xBD");
}
