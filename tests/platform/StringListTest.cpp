/*
 * Checks a string list whose entries double as name=value pairs: setting, deleting and finding
 * values by name without regard to case, and joining the entries into one text.
 */
#include <gtest/gtest.h>

#include "platform/StringList.h"

using platform::TStringList;

TEST(StringList, SetValueReplacesInPlaceIgnoringCaseAndAppendsNewNames) {
  TStringList list;
  list.SetValue(u"a", u"1");
  list.SetValue(u"b", u"2");
  list.SetValue(u"A", u"3");
  ASSERT_EQ(list.Count(), 2);
  // The whole entry is rewritten, so it takes the new spelling of the name but keeps its place.
  EXPECT_EQ(list[0], u"A=3");
  EXPECT_EQ(list[1], u"b=2");
  EXPECT_EQ(list.Value(u"B"), u"2");
}

TEST(StringList, EmptyValueDeletesTheEntry) {
  TStringList list;
  list.SetValue(u"a", u"1");
  list.SetValue(u"b", u"2");
  list.SetValue(u"A", u"");
  // Deleting a name that isn't there must not add an entry for it.
  list.SetValue(u"missing", u"");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], u"b=2");
}

TEST(StringList, LookupUsesTheTextBeforeTheFirstEquals) {
  TStringList list;
  list.Add(u"plain line");
  list.Add(u"key=value=more");
  EXPECT_EQ(list.IndexOfName(u"key"), 1);
  EXPECT_EQ(list.Value(u"key"), u"value=more");
  // A line without an equals sign has no name, even when its whole text matches.
  EXPECT_EQ(list.IndexOfName(u"plain line"), -1);
  EXPECT_EQ(list.Value(u"nothing"), u"");
}

TEST(StringList, TextEndsEveryEntryWithCrLf) {
  TStringList list;
  EXPECT_EQ(list.Text(), u"");
  list.Add(u"a=1");
  list.Add(u"b=2");
  EXPECT_EQ(list.Text(), u"a=1\r\nb=2\r\n");
}
