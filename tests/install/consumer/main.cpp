// Uses the installed library: the class library, the engine behind it and cJSON by its own names.
#include <dovek.h>

#include <cstdio>
#include <cstring>

int main() {
  cJSON* document = cJSON_Parse("{\"name\":\"Dovek\"}");
  const cJSON* name = cJSON_GetObjectItemCaseSensitive(document, "name");
  const bool parsed = cJSON_IsString(name) && std::strcmp(name->valuestring, "Dovek") == 0;
  cJSON_Delete(document);

  DovekClient client;
  const char* text = Dovek::StatusCodeToString(Dovek::STATUS_CODE_END_OF_FILE);
  std::printf("status 9: %s\n", text);
  return parsed && text != nullptr && client.GetClientIdentifier() > 0 ? 0 : 1;
}
