/*
 * Implements the capture log and its message. Each message is numbered on its way in and appended,
 * after its class name, to the end of a memory stream that begins with a header written on
 * activation. SaveCompressed hands the whole stream to bzip2 compression and then deactivates, and
 * deactivation empties the stream, so the content is captured once per activation. Messages are
 * stamped with the clock the log was given.
 */
#include "logging/stream_log.h"

#include <cstdio>

#include "encoding/compression.h"
#include "platform/ascii_text.h"
#include "platform/format.h"

namespace kestrin::common {

namespace {

// Written in the stream header and again at the start of every message's binary form;
// LoadFromStream reads it back but does not check it.
constexpr uint16_t kVersion = 1;
// The class name that opens every message record, as distinct from the header's ClassName.
constexpr const char* kMessageClassName = "TTWStreamLogMsg";

using platform::PadRight;

}  // namespace

// --- TTWStreamLogMsg

TTWStreamLogMsg::TTWStreamLogMsg(const platform::Clock& clock) : Time(clock.Now()) {}

// Copies all four fields, Number included, so a copy keeps its number and DoLog does not renumber
// it.
void TTWStreamLogMsg::Assign(const TTWStreamLogMsg& source) {
  Time = source.Time;
  Text = source.Text;
  Number = source.Number;
  Priority = source.Priority;
}

void TTWStreamLogMsg::SaveToStream(platform::TStream& stream) const {
  stream.WriteBuffer(&kVersion, sizeof kVersion);
  stream.WriteBuffer(&Number, sizeof Number);
  stream.WriteBuffer(&Time, sizeof Time);
  const auto priority = static_cast<uint8_t>(Priority);
  stream.WriteBuffer(&priority, 1);
  WriteString(stream, Text);
}

void TTWStreamLogMsg::LoadFromStream(platform::TStream& stream) {
  uint16_t version = 0;
  stream.ReadBuffer(&version, sizeof version);
  stream.ReadBuffer(&Number, sizeof Number);
  stream.ReadBuffer(&Time, sizeof Time);
  uint8_t priority = 0;
  stream.ReadBuffer(&priority, 1);
  Priority = static_cast<THvLogPriority>(priority);
  Text = ReadString(stream);
}

std::string TTWStreamLogMsg::AsText() const {
  const auto& format = platform::InvariantFormat();
  // The date and time patterns come from the invariant format's ShortDateFormat and
  // LongTimeFormat, joined by a space.
  const std::string time = platform::FormatDateTime(format.ShortDateFormat + " " + format.LongTimeFormat, Time);
  return PadRight(std::to_string(Number), 10) + " " + PadRight(time, 25) + " " +
         PadRight(LogPriorityName(Priority), 8) + " " + Text;
}

void TTWStreamLogMsg::WriteText(platform::TStream& stream) const { stream.WriteText(AsText() + "\r\n"); }

// --- TTWStreamLog

TTWStreamLog::TTWStreamLog(const platform::Clock& clock) : clock_(clock), stream_(CreateStream()) {}

TTWStreamLog::~TTWStreamLog() = default;

std::unique_ptr<platform::TMemoryStream> TTWStreamLog::CreateStream() {
  return std::make_unique<platform::TMemoryStream>();
}

void TTWStreamLog::Activate() {
  // Unlike THvLog::Activate, a second call does nothing instead of raising, so the header is
  // written once per activation.
  if (Active()) return;
  SetActive(true);
  // Seeks to the end so the header follows anything already in the stream rather than overwriting
  // it.
  stream_->Seek(0, platform::SeekOrigin::End);
  THvLogMessage::WriteString(*stream_, ClassName());
  stream_->WriteBuffer(&kVersion, sizeof kVersion);
}

void TTWStreamLog::Deactivate() {
  // The stream is cleared before the inherited step, so it is emptied even when that step raises
  // because the log was already inactive.
  stream_->Clear();
  THvLog::Deactivate();
}

void TTWStreamLog::Log(std::string text, THvLogPriority priority) {
  auto message = CreateLogMessage();
  message->Text = std::move(text);
  message->Priority = priority;
  THvLog::Log(std::move(message));
}

void TTWStreamLog::LogFmt(std::string_view format, std::initializer_list<platform::TVariant> args,
                          THvLogPriority priority) {
  Log(platform::Format(format, args), priority);
}

void TTWStreamLog::SaveCompressed(platform::TStream& dest) {
  if (stream_->Size() > 0) CompressStream(*stream_, dest, kBZip2BlockSizeIndex, 0);
  Deactivate();
}

// Pre-increment, so the first message gets 1; the counter keeps counting across Deactivate.
int32_t TTWStreamLog::NextNumber() { return ++counter_; }

std::unique_ptr<THvLogMessage> TTWStreamLog::CreateMessage() { return CreateLogMessage(); }

std::unique_ptr<TTWStreamLogMsg> TTWStreamLog::CreateLogMessage() { return std::make_unique<TTWStreamLogMsg>(clock_); }

void TTWStreamLog::DoLog(std::unique_ptr<THvLogMessage> message) {
  auto* msg = dynamic_cast<TTWStreamLogMsg*>(message.get());
  // A message of any other class is dropped without writing a record.
  if (msg == nullptr) return;
  // A negative number means not numbered yet (the constructor's -1); a number set by the caller or
  // copied by Assign is kept.
  if (msg->Number < 0) msg->Number = NextNumber();
  stream_->Seek(0, platform::SeekOrigin::End);
  // Each record is the message class name as a length-prefixed string, followed by SaveToStream's
  // form.
  THvLogMessage::WriteString(*stream_, kMessageClassName);
  msg->SaveToStream(*stream_);
}

}  // namespace kestrin::common
