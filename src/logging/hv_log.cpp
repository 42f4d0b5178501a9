/*
 * Implements the service's log message in its binary and text forms, the name lookups its text
 * form uses, and the abstract log's activation and hand-off of messages. THvLog::Log filters each
 * message through the virtual Accept and passes ownership on to the virtual DoLog. Activate and
 * Deactivate flip the atomic active flag, and each raises ELogError when called in the wrong
 * state.
 */
#include "logging/hv_log.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/ascii_text.h"

namespace kestrin::common {

// Lengths and the double Time are copied byte for byte from memory, so the forms are little-endian
// only because the host is; a big-endian build stops here.
static_assert(std::endian::native == std::endian::little, "the binary forms are written in host order");

namespace {

using platform::PadRight;

}  // namespace

std::string LogTypeName(THvLogType type) {
  static const std::array<const char*, 4> names{"General", "Database", "kbm", "Debug"};
  const auto value = static_cast<uint8_t>(type);
  // Out-of-range values, such as a type byte 7 read from a stream, give "Unknown" instead of
  // indexing past the table.
  return value < names.size() ? names[value] : "Unknown";
}

std::string LogPriorityName(THvLogPriority priority) {
  static const std::array<const char*, 5> names{"Low", "Normal", "High", "Warning", "Error"};
  // The mask drops bit 7 before the lookup, so 0x84 and 0x04 both give "Error".
  const auto value = static_cast<uint8_t>(static_cast<uint8_t>(priority) & 0x7F);
  return value < names.size() ? names[value] : "Unknown";
}

void THvLogMessage::WriteString(platform::TStream& stream, std::string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  stream.WriteBuffer(&length, sizeof length);
  // An empty text writes only the four length bytes.
  if (length > 0) stream.WriteBuffer(text.data(), text.size());
}

std::string THvLogMessage::ReadString(platform::TStream& stream) {
  int32_t length = 0;
  stream.ReadBuffer(&length, sizeof length);
  if (length <= 0) return {};
  // Checked before the string is allocated, so a corrupt length such as 2,000,000,000 raises
  // instead of allocating that much.
  if (length > stream.Remaining()) throw platform::EReadError();
  std::string text(static_cast<std::size_t>(length), '\0');
  stream.ReadBuffer(text.data(), text.size());
  return text;
}

void THvTWLogMessage::SaveToStream(platform::TStream& stream) const {
  const auto type = static_cast<uint8_t>(LogType);
  stream.WriteBuffer(&type, 1);
  stream.WriteBuffer(&Time, sizeof Time);
  WriteString(stream, Text);
  const auto priority = static_cast<uint8_t>(Priority);
  // Priority comes after the variable-length text, so a reader must get through Text to reach it;
  // LoadFromStream reads in the same order.
  stream.WriteBuffer(&priority, 1);
}

void THvTWLogMessage::LoadFromStream(platform::TStream& stream) {
  uint8_t type = 0;
  stream.ReadBuffer(&type, 1);
  // No range check: an unknown type byte is kept and shows as "Unknown" in the text form.
  LogType = static_cast<THvLogType>(type);
  stream.ReadBuffer(&Time, sizeof Time);
  Text = ReadString(stream);
  uint8_t priority = 0;
  stream.ReadBuffer(&priority, 1);
  Priority = static_cast<THvLogPriority>(priority);
}

std::string THvTWLogMessage::AsText() const {
  // The type and priority names are padded to 10 and 8 characters so the columns of the log file
  // line up.
  return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss:zzz", Time) + ", " + PadRight(LogTypeName(LogType), 10) + ", " +
         PadRight(LogPriorityName(Priority), 8) + ", " + Text;
}

void THvTWLogMessage::WriteText(platform::TStream& stream) const { stream.WriteText(AsText() + "\r\n"); }

void THvLog::Log(std::unique_ptr<THvLogMessage> message) {
  // A null message is ignored; a rejected one is freed when the unique_ptr leaves this scope.
  if (message && Accept(*message)) DoLog(std::move(message));
}

void THvLog::Activate() {
  if (Active()) throw ELogError("Log already active");
  SetActive(true);
}

void THvLog::Deactivate() {
  if (!Active()) throw ELogError("Log already deactive");
  SetActive(false);
}

bool THvLog::Accept(const THvLogMessage&) { return Active(); }

}  // namespace kestrin::common
