#include "request_texts.h"

std::string mixedRequest(size_t size) {
  std::string text = "{\"commands\":[";
  for (int i = 0; text.size() < size; ++i) {
    if (i > 0) text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"click\",\"target\":{\"css\":\"#item-" +
            std::to_string(i) +
            " > a.link\",\"index\":0},\"args\":[true,false,null,-1.5e3,\"caf\xC3\xA9 \\u00e9\\n\"]"
            ",\"timeout\":30.0}";
  }
  return text + "]}";
}

std::string stringRequest(size_t size) {
  std::string text = "[\"";
  while (text.size() < size) text += "The quick brown fox jumps over the lazy dog. ";
  return text + "\"]";
}

std::string numberRequest(size_t size) {
  std::string text = "[";
  for (int i = 0; text.size() < size; ++i) {
    if (i > 0) text += ",";
    text += std::to_string(i) + "." + std::to_string(i * 7 % 1000) + "e-" + std::to_string(i % 30);
  }
  return text + "]";
}
