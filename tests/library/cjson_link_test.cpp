// An application that uses Dovek reaches cJSON through dovek.h and the dovek library alone: no
// include of its own, no library of its own. Each call below is a cJSON function by its own name.
#include <gtest/gtest.h>

#include <cstring>

#include "dovek.h"

namespace {

// JSON goes both ways here: text is parsed into a tree, an equal tree is built by hand, and the
// two are compared before the built one is printed. The second test shrinks text in place, parses
// it and takes the tree apart. Each root and each detached item is deleted by the test that holds
// it.
TEST(CJsonThroughDovekTest, ParsePrintAndCompareByTheirOwnNames) {
  cJSON* parsed = cJSON_Parse(R"({"name": "Oslo", "population": 709037, "tags": ["a", "b"]})");
  ASSERT_NE(parsed, nullptr);
  const cJSON* name = cJSON_GetObjectItemCaseSensitive(parsed, "name");
  ASSERT_TRUE(cJSON_IsString(name));
  EXPECT_STREQ(cJSON_GetStringValue(name), "Oslo");
  EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(parsed, "tags")), 2);

  cJSON* built = cJSON_CreateObject();
  cJSON_AddStringToObject(built, "name", "Oslo");
  cJSON_AddNumberToObject(built, "population", 709037);
  cJSON* tags = cJSON_AddArrayToObject(built, "tags");
  // The array takes ownership of the new string, and deleting the root later frees it as well.
  cJSON_AddItemToArray(tags, cJSON_CreateString("a"));
  cJSON_AddItemToArray(tags, cJSON_CreateString("b"));
  // The last argument, 1, makes the comparison of member names case-sensitive.
  EXPECT_TRUE(cJSON_Compare(parsed, built, 1));

  char* printed = cJSON_PrintUnformatted(built);
  ASSERT_NE(printed, nullptr);
  EXPECT_STREQ(printed, R"({"name":"Oslo","population":709037,"tags":["a","b"]})");
  // The printed text is a separate allocation that deleting the tree does not free.
  cJSON_free(printed);
  cJSON_Delete(built);
  cJSON_Delete(parsed);
}

TEST(CJsonThroughDovekTest, MinifyDetachAndVersion) {
  // A writable array, because cJSON_Minify overwrites its argument.
  char text[] = "{ \"a\" : 1 , /* comment */ \"b\" : [ true , null ] }";
  cJSON_Minify(text);
  EXPECT_STREQ(text, R"({"a":1,"b":[true,null]})");

  cJSON* root = cJSON_Parse(text);
  ASSERT_NE(root, nullptr);
  // Detaching hands the item to the caller, so it needs its own delete beside the root's.
  cJSON* detached = cJSON_DetachItemFromObjectCaseSensitive(root, "b");
  ASSERT_TRUE(cJSON_IsArray(detached));
  EXPECT_FALSE(cJSON_HasObjectItem(root, "b"));
  EXPECT_TRUE(cJSON_IsTrue(cJSON_GetArrayItem(detached, 0)));
  EXPECT_TRUE(cJSON_IsNull(cJSON_GetArrayItem(detached, 1)));
  cJSON_Delete(detached);
  cJSON_Delete(root);

  EXPECT_EQ(cJSON_Parse("{bad"), nullptr);
  EXPECT_NE(cJSON_GetErrorPtr(), nullptr);
  EXPECT_GT(std::strlen(cJSON_Version()), 0u);
}

}  // namespace
