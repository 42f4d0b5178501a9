#pragma once
// An object saved to bytes and loaded back from bytes, for round-trip and
// byte-form tests. Two forms, as the classes have them: through the binary
// writer and reader (SaveToStream / LoadFromStream) and through a stream
// (SaveToTStream / LoadFromTStream).
#include <string>
#include <utility>

#include "encoding/hv_stream_int.h"
#include "platform/stream.h"

namespace kestrin::testing {

// The bytes object.SaveToStream(writer, args...) writes.
template <class T, class... Args>
std::string SaveBytes(T&& object, Args&&... args) {
  platform::TMemoryStream stream;
  common::ThvStreamInt writer(stream);
  object.SaveToStream(writer, std::forward<Args>(args)...);
  return stream.Bytes();
}

// object.LoadFromStream over a reader of bytes.
template <class T>
void LoadBytes(T& object, const std::string& bytes) {
  platform::TMemoryStream stream(bytes);
  common::ThvStreamInt reader(stream);
  object.LoadFromStream(reader);
}

// The bytes object.SaveToTStream writes.
template <class T>
std::string SaveTStreamBytes(T&& object) {
  platform::TMemoryStream stream;
  object.SaveToTStream(stream);
  return stream.Bytes();
}

// object.LoadFromTStream over a stream of bytes.
template <class T>
void LoadTStreamBytes(T& object, const std::string& bytes) {
  platform::TMemoryStream stream(bytes);
  object.LoadFromTStream(stream);
}

}  // namespace kestrin::testing
