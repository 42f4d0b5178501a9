#pragma once
// The property every stream form must keep: what a reader accepted, its own
// writer writes in a form that reads back and writes the same bytes again.
#include <string>

#include "fuzz_support.h"
#include "platform/stream.h"

namespace kestrin::fuzz {

template <class T>
std::string Saved(T& object) {
  platform::TMemoryStream stream;
  object.SaveToTStream(stream);
  return stream.Bytes();
}

// Loads bytes into a new T; when it is accepted, checks that the written form
// loads and writes unchanged. Returns whether the bytes were accepted.
template <class T>
bool LoadsAndRoundTrips(const std::string& bytes, const char* what) {
  T first;
  platform::TMemoryStream in(bytes);
  try {
    first.LoadFromTStream(in);
  } catch (const std::runtime_error&) {
    return false;
  }
  const std::string written = Saved(first);
  T second;
  platform::TMemoryStream again(written);
  try {
    second.LoadFromTStream(again);
  } catch (const std::runtime_error& e) {
    Fail(std::string(what) + ": its written form does not load: " + e.what());
  }
  if (Saved(second) != written) Fail(std::string(what) + ": written form changes on reload");
  return true;
}

}  // namespace kestrin::fuzz
