/*
 * Implements the messaging layer's subjects, messages, queues and subscription lists. A subject is
 * a dot-separated string split into prefix, cluster, sender, target and further parts.
 * TTWMessageEx adds variant arguments and a data stream, written and read through ThvStreamInt
 * with a type byte per argument. Subscriptions report each change to their owning list, each
 * subscriber's list forwards it to TTWSubscribers, and that collection rebuilds the merged subject
 * list, sorted with LessText and deduplicated with SameText, and raises OnSubjectsChanged only
 * when the list differs. While updateCount_ is above zero, Changed does nothing; EndUpdate lowers
 * it and then notifies.
 */
#include "messages/tw_message.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ascii_text.h"

namespace kestrin::common {

using platform::TVariant;
using platform::TVarType;

namespace {

using platform::LessText;
using platform::SameText;

// A negative index raises the same out_of_range message as one past the end; index 3 of 3 gives
// "List index out of bounds (3)".
void CheckIndex(int index, std::size_t count) {
  if (index < 0 || static_cast<std::size_t>(index) >= count) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
}

}  // namespace

std::string FormatSubject(std::string_view p1, std::string_view p2, std::string_view p3, std::string_view p4,
                          std::string_view p5) {
  std::string out;
  // Five parts need four separators; the reserve avoids regrowth while appending.
  out.reserve(p1.size() + p2.size() + p3.size() + p4.size() + p5.size() + 4);
  out.append(p1).append(".").append(p2).append(".").append(p3).append(".").append(p4).append(".").append(p5);
  return out;
}

std::string MakeSubject(std::string_view cluster, std::string_view sender, std::string_view target,
                        std::string_view name) {
  // Cluster "c1", sender "a", target "b" and name "Ping" give "MSG.c1.a.b.Ping".
  return FormatSubject("MSG", cluster, sender, target, name);
}

// --- TTWMessage ---

void TTWMessage::Assign(const TTWMessage& other) {
  // Copies subject_ together with the parts parsed from it, so they stay consistent without
  // parsing again.
  subject_ = other.subject_;
  prefix_ = other.prefix_;
  cluster_ = other.cluster_;
  sender_ = other.sender_;
  target_ = other.target_;
  extraParts_ = other.extraParts_;
}

// subject_ is kept and only the parsed parts are cleared, which SetSubject relies on before it
// parses anew.
void TTWMessage::Clear() {
  prefix_.clear();
  cluster_.clear();
  sender_.clear();
  target_.clear();
  extraParts_.clear();
}

void TTWMessage::SetSubject(std::string_view subject) {
  subject_ = std::string(subject);
  Clear();
  std::size_t index = 0;
  std::string_view rest = subject;
  for (;;) {
    std::size_t dot = rest.find('.');
    // Each part is trimmed, and with no dot left substr takes the rest: " MSG . c1.a.b.Ping.x"
    // gives prefix "MSG", cluster "c1", sender "a", target "b" and extra parts "Ping" and "x".
    std::string part(platform::TrimView(rest.substr(0, dot)));
    switch (index++) {
      case 0: prefix_ = std::move(part); break;
      case 1: cluster_ = std::move(part); break;
      case 2: sender_ = std::move(part); break;
      case 3: target_ = std::move(part); break;
      default: extraParts_.push_back(std::move(part)); break;
    }
    // A trailing dot yields one more, empty part, and an empty subject leaves only an empty
    // prefix.
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
}

std::string TTWMessage::ExtraPart(int index) const {
  // Unlike GetArg, an out-of-range index gives "" instead of raising.
  if (index < 0 || static_cast<std::size_t>(index) >= extraParts_.size()) return {};
  return extraParts_[static_cast<std::size_t>(index)];
}

bool TTWMessage::IsMessage(std::string_view name) const { return SameText(MessageName(), name); }

// --- TTWMessageEx ---

void TTWMessageEx::Assign(const TTWMessage& other) {
  TTWMessage::Assign(other);
  // Arguments and data are copied only from another TTWMessageEx; from a plain TTWMessage only the
  // subject and its parts are copied, and this message's own args and data stay as they were.
  if (const auto* ex = dynamic_cast<const TTWMessageEx*>(&other)) {
    args_ = ex->args_;
    // The data is rebuilt from the source's bytes, so the two messages do not share a stream.
    data_ = platform::TMemoryStream(ex->data_.Bytes());
  }
}

void TTWMessageEx::SetData(std::vector<TVariant> args, platform::TStream* stream) {
  args_ = std::move(args);
  data_.Clear();
  // A null or empty stream leaves data_ empty; otherwise its contents are copied and data_ is
  // rewound so readers begin at byte 0.
  if (stream != nullptr && stream->Size() > 0) {
    data_.CopyFrom(*stream, 0);
    data_.SetPosition(0);
  }
}

TVariant TTWMessageEx::GetArg(int index) const {
  CheckIndex(index, args_.size());
  return args_[static_cast<std::size_t>(index)];
}

void TTWMessageEx::SaveToStream(ThvStreamInt& writer) {
  writer.WriteString(Subject());
  writer.WriteInteger(ArgCount());
  // The order is subject, count, each argument as a type byte and a value, then the data stream;
  // LoadFromStream reads them back in the same order.
  for (const auto& arg : args_) WriteVariant(writer, arg);
  writer.WriteStream(data_);
}

void TTWMessageEx::LoadFromStream(ThvStreamInt& reader) {
  SetSubject(reader.ReadString());
  int32_t count = reader.ReadInteger();
  std::vector<TVariant> args;
  if (count > 0) {
    // Only a positive count reads arguments, so zero or a negative count gives none; CheckCount
    // runs before the reserve.
    reader.CheckCount(count, 1);
    args.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) args.push_back(ReadVariant(reader));
  }
  // args_ is replaced only after every argument was read, so a read that raises midway leaves the
  // old arguments in place, although the subject has already changed.
  args_ = std::move(args);
  reader.ReadStream(data_);
  // Rewound so the loaded data is read from its start.
  data_.SetPosition(0);
}

void WriteVariant(ThvStreamInt& writer, const TVariant& value) {
  // The type byte is the variant's alternative index, and ReadVariant casts it back to TVarType,
  // so TVariant and TVarType must list the types in the same order.
  writer.WriteByte(static_cast<uint8_t>(value.index()));
  switch (platform::VarType(value)) {
    case TVarType::Null: break;
    case TVarType::Boolean: writer.WriteBoolean(std::get<bool>(value)); break;
    case TVarType::Integer: writer.WriteInteger(std::get<int32_t>(value)); break;
    case TVarType::Int64: writer.WriteInt64(std::get<int64_t>(value)); break;
    case TVarType::Double: writer.WriteDouble(std::get<double>(value)); break;
    case TVarType::Currency: writer.WriteCurrency(std::get<platform::Currency>(value)); break;
    case TVarType::DateTime: writer.WriteDateTime(std::get<platform::TVarDateTime>(value).value); break;
    case TVarType::String: writer.WriteString(std::get<std::string>(value)); break;
  }
}

TVariant ReadVariant(ThvStreamInt& reader) {
  switch (static_cast<TVarType>(reader.ReadByte())) {
    case TVarType::Null: return {};
    case TVarType::Boolean: return reader.ReadBoolean();
    case TVarType::Integer: return reader.ReadInteger();
    case TVarType::Int64: return reader.ReadInt64();
    case TVarType::Double: return reader.ReadDouble();
    case TVarType::Currency: return reader.ReadCurrency();
    case TVarType::DateTime: return platform::TVarDateTime{reader.ReadDateTime()};
    case TVarType::String: return reader.ReadString();
  }
  // A byte that matches no TVarType case, such as one from a corrupt stream, ends here.
  throw EhvStreamError("Invalid variant type");
}

// --- queues ---

void TTWMessageExQueue::Push(std::unique_ptr<TTWMessageEx> message) {
  // A null message is ignored.
  if (message) items_.push_back(std::move(message));
}

std::unique_ptr<TTWMessageEx> TTWMessageExQueue::Pop() {
  if (items_.empty()) return nullptr;
  auto message = std::move(items_.front());
  items_.pop_front();
  return message;
}

void TThreadTWMessageExQueue::Push(std::unique_ptr<TTWMessageEx> message) {
  if (message) queue_.Push(std::move(message));
  // The signal is raised even when a null message was not queued.
  if (signal_ != nullptr) signal_->SetEvent();
}

// --- subscriptions ---

void TTWSubscription::SetSubject(std::string subject) {
  subject_ = std::move(subject);
  // Every subject change notifies the owning list, which may pass it on to TTWSubscribers.
  owner_->Changed();
}

TTWSubscription& TTWSubscriptions::Items(int index) const {
  CheckIndex(index, items_.size());
  return *items_[static_cast<std::size_t>(index)];
}

TTWSubscription& TTWSubscriptions::Add() {
  // The new item gets this list as its owner, which its SetSubject notifies.
  items_.push_back(std::unique_ptr<TTWSubscription>(new TTWSubscription(this)));
  TTWSubscription& item = *items_.back();
  Changed();
  return item;
}

void TTWSubscriptions::Delete(int index) {
  CheckIndex(index, items_.size());
  // Erasing destroys the item, so any reference obtained from Items or Add becomes dangling.
  items_.erase(items_.begin() + index);
  Changed();
}

void TTWSubscriptions::Clear() {
  items_.clear();
  Changed();
}

void TTWSubscriptions::EndUpdate() {
  // Clamped at zero so an unmatched EndUpdate does not make the count negative; Changed is called
  // every time but notifies only once the count is zero.
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

void TTWSubscriptions::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange(*this);
}

TTWSubscription* TTWSubscriptions::FindSubject(std::string_view subject) const {
  for (const auto& item : items_) {
    // Returns the first match by SameText; AddSubject uses it to skip subjects already present.
    if (SameText(item->Subject(), subject)) return item.get();
  }
  return nullptr;
}

void TTWSubscriptions::AddSubject(std::string_view subject) {
  if (FindSubject(subject) != nullptr) return;
  // One change for the new item with its subject set.
  BeginUpdate();
  // The catch makes sure EndUpdate runs even when Add or SetSubject raises, so the update count is
  // not left raised.
  try {
    Add().SetSubject(std::string(subject));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TTWSubscriptions::GetSubjects(std::vector<std::string>& list) const {
  // Appends without clearing list, so GetAllSubjects can gather every subscriber's subjects into
  // one vector.
  for (const auto& item : items_) list.push_back(item->Subject());
}

TTWSubscriber& TTWSubscribers::Items(int index) const {
  CheckIndex(index, items_.size());
  return *items_[static_cast<std::size_t>(index)];
}

TTWSubscriber& TTWSubscribers::Add() {
  items_.push_back(std::make_unique<TTWSubscriber>());
  TTWSubscriber& subscriber = *items_.back();
  // Any change in this subscriber's subscriptions reaches this collection's Changed and, through
  // it, the subject merge.
  subscriber.Subscriptions().OnChange = [this](TTWSubscriptions&) { Changed(); };
  Changed();
  return subscriber;
}

void TTWSubscribers::Delete(int index) {
  CheckIndex(index, items_.size());
  items_.erase(items_.begin() + index);
  Changed();
}

void TTWSubscribers::Clear() {
  items_.clear();
  Changed();
}

void TTWSubscribers::EndUpdate() {
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

void TTWSubscribers::Changed() {
  // While an update is under way, neither OnChange nor the subject merge runs.
  if (updateCount_ > 0) return;
  if (OnChange) OnChange(*this);
  UpdateSubjects();
}

void TTWSubscribers::GetAllSubjects(std::vector<std::string>& list) const {
  for (const auto& subscriber : items_) subscriber->Subscriptions().GetSubjects(list);
}

void TTWSubscribers::UpdateSubjects() {
  std::vector<std::string> merged;
  GetAllSubjects(merged);
  // The stable sort keeps the first-listed spelling among subjects that SameText treats as equal,
  // and unique then keeps that first one.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const std::string& a, const std::string& b) { return LessText(a, b); });
  merged.erase(std::unique(merged.begin(), merged.end(),
                           [](const std::string& a, const std::string& b) { return SameText(a, b); }),
               merged.end());
  // Compared with SameText too, so a change that only alters a spelling SameText equates neither
  // raises OnSubjectsChanged nor updates subjects_.
  bool same = merged.size() == subjects_.size() &&
              std::equal(merged.begin(), merged.end(), subjects_.begin(),
                         [](const std::string& a, const std::string& b) { return SameText(a, b); });
  if (same) return;
  subjects_ = std::move(merged);
  if (OnSubjectsChanged) OnSubjectsChanged(*this);
}

}  // namespace kestrin::common
