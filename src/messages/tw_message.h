#pragma once
// Published server messages: a subject of dot-separated parts
// ("MSG.<cluster>.<sender>.<target>.<name>[.<more>...]"), parameters and an
// optional binary payload; the locked queue that hands received messages from
// the link's transport threads to the thread that handles them; and the
// subscription bookkeeping that tells the transport which subjects to receive.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/hv_stream_int.h"
#include "platform/event.h"
#include "threads/thread_queue.h"
#include "platform/stream.h"
#include "platform/variant.h"

namespace kestrin::common {

// "%s.%s.%s.%s.%s" of the five parts.
std::string FormatSubject(std::string_view p1, std::string_view p2, std::string_view p3, std::string_view p4,
                          std::string_view p5);
// FormatSubject("MSG", cluster, sender, target, name).
std::string MakeSubject(std::string_view cluster, std::string_view sender, std::string_view target,
                        std::string_view name);

// A message's subject, split into its parts.
class TTWMessage {
 public:
  TTWMessage() = default;
  virtual ~TTWMessage() = default;
  TTWMessage(const TTWMessage& other) { TTWMessage::Assign(other); }
  TTWMessage& operator=(const TTWMessage& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  // Copies the subject unchanged, the four parts and the extra parts (and,
  // in TTWMessageEx, the payload and the arguments).
  virtual void Assign(const TTWMessage& other);

  const std::string& Subject() const { return subject_; }
  // Stores subject and splits it at every "." into trimmed parts: the first
  // four are Prefix, Cluster, Sender and Target, the rest ExtraParts.
  void SetSubject(std::string_view subject);
  // Empties the four parts and ExtraParts (not Subject).
  void Clear();

  const std::string& Prefix() const { return prefix_; }
  const std::string& Cluster() const { return cluster_; }
  const std::string& Sender() const { return sender_; }
  const std::string& Target() const { return target_; }
  // Every part from the fifth on.
  const std::vector<std::string>& ExtraParts() const { return extraParts_; }
  // ExtraParts item index (from 0), "" when out of range.
  std::string ExtraPart(int index) const;
  // The fifth part of the subject.
  std::string MessageName() const { return ExtraPart(0); }
  // True when MessageName equals name ignoring letter case.
  bool IsMessage(std::string_view name) const;

 private:
  std::string subject_;
  std::string prefix_;
  std::string cluster_;
  std::string sender_;
  std::string target_;
  std::vector<std::string> extraParts_;
};

// A message with its parameters and payload.
class TTWMessageEx : public TTWMessage {
 public:
  TTWMessageEx() = default;
  // Assign copies the base's part too, so the base starts empty.
  TTWMessageEx(const TTWMessageEx& other) : TTWMessage() { Assign(other); }  // NOLINT(bugprone-copy-constructor-init)
  TTWMessageEx& operator=(const TTWMessageEx& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  void Assign(const TTWMessage& other) override;

  // Args := a copy of args; Data := the whole of stream from its first byte
  // (empty when stream is null or empty), positioned at 0.
  void SetData(std::vector<platform::TVariant> args, platform::TStream* stream);
  // A copy of parameter index (from 0); raises std::out_of_range outside 0..ArgCount-1.
  platform::TVariant GetArg(int index) const;
  int ArgCount() const { return static_cast<int>(args_.size()); }
  const std::vector<platform::TVariant>& Args() const { return args_; }
  // The payload; empty when the message has none.
  platform::TMemoryStream& Data() { return data_; }
  const platform::TMemoryStream& Data() const { return data_; }

  // Stream form, for carrying a message as one frame: Subject (String), the
  // argument count (Integer), each argument (WriteVariant), Data (Stream).
  void SaveToStream(ThvStreamInt& writer);
  // Reads the stream form; counts are checked against the bytes left.
  void LoadFromStream(ThvStreamInt& reader);

 private:
  std::vector<platform::TVariant> args_;
  platform::TMemoryStream data_;
};

// A variant as a kind byte (TVarType) followed by the value in its fixed
// form (nothing for null, Boolean, Integer, Int64, Double, Currency, DateTime
// or String).
void WriteVariant(ThvStreamInt& writer, const platform::TVariant& value);
// Raises EhvStreamError "Invalid variant type" for an unknown kind byte.
platform::TVariant ReadVariant(ThvStreamInt& reader);

// A first-in first-out queue of messages; it owns what it holds.
class TTWMessageExQueue {
 public:
  void Push(std::unique_ptr<TTWMessageEx> message);
  // The oldest message, or null when empty.
  std::unique_ptr<TTWMessageEx> Pop();
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

 private:
  std::deque<std::unique_ptr<TTWMessageEx>> items_;
};

// The hand-over point between the threads that receive messages and the
// thread that handles them: the service's one locked queue form
// (TThreadQueue), of messages it owns, with a wake-up event. The lock is only
// taken by a guard (`auto q = queue.Lock();`), which gives the queue until it
// goes away.
class TThreadTWMessageExQueue {
 public:
  using TLocked = TThreadQueue<std::unique_ptr<TTWMessageEx>>::TLockedQueue;

  // signal, when given, is set after every Push (the consumer's wake-up).
  explicit TThreadTWMessageExQueue(platform::TEvent* signal = nullptr) : signal_(signal) {}

  // Takes the lock and gives the queue.
  TLocked Lock() { return queue_.Lock(); }
  // The same, by its traditional name.
  TLocked LockQueue() { return Lock(); }

  // Pushes under the lock (a null message is ignored), then sets the signal event.
  void Push(std::unique_ptr<TTWMessageEx> message);
  // The oldest message under the lock, or null when empty.
  std::unique_ptr<TTWMessageEx> Pop() { return queue_.Pop(); }
  int Count() { return static_cast<int>(Lock().Count()); }

 private:
  TThreadQueue<std::unique_ptr<TTWMessageEx>> queue_;
  platform::TEvent* signal_;
};

class TTWSubscriptions;

// One subscribed subject.
class TTWSubscription {
 public:
  const std::string& Subject() const { return subject_; }
  // Changing the subject counts as a change of the collection.
  void SetSubject(std::string subject);

 private:
  friend class TTWSubscriptions;
  explicit TTWSubscription(TTWSubscriptions* owner) : owner_(owner) {}
  TTWSubscriptions* owner_;
  std::string subject_;
};

// An owning list of subscriptions that reports every change through OnChange
// (once at the end of an update bracket when one is open).
class TTWSubscriptions {
 public:
  TTWSubscriptions() = default;
  TTWSubscriptions(const TTWSubscriptions&) = delete;
  TTWSubscriptions& operator=(const TTWSubscriptions&) = delete;

  std::function<void(TTWSubscriptions&)> OnChange;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises std::out_of_range outside 0..Count-1.
  TTWSubscription& Items(int index) const;
  TTWSubscription& Add();
  void Delete(int index);
  void Clear();
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

  // The first subscription whose subject equals subject ignoring case, or null.
  TTWSubscription* FindSubject(std::string_view subject) const;
  // Adds a subscription unless FindSubject finds one.
  void AddSubject(std::string_view subject);
  // Appends every subject to list.
  void GetSubjects(std::vector<std::string>& list) const;

 private:
  friend class TTWSubscription;
  void Changed();

  std::vector<std::unique_ptr<TTWSubscription>> items_;
  int updateCount_ = 0;
};

// A party interested in some subjects.
class TTWSubscriber {
 public:
  TTWSubscriptions& Subscriptions() { return subscriptions_; }
  const TTWSubscriptions& Subscriptions() const { return subscriptions_; }

 private:
  TTWSubscriptions subscriptions_;
};

// All subscribers; keeps Subjects, their merged subjects (sorted, no
// duplicates ignoring case), and fires OnSubjectsChanged when it changes.
class TTWSubscribers {
 public:
  TTWSubscribers() = default;
  TTWSubscribers(const TTWSubscribers&) = delete;
  TTWSubscribers& operator=(const TTWSubscribers&) = delete;

  std::function<void(TTWSubscribers&)> OnChange;
  std::function<void(TTWSubscribers&)> OnSubjectsChanged;

  int Count() const { return static_cast<int>(items_.size()); }
  TTWSubscriber& Items(int index) const;
  // A new subscriber whose subscription changes count as changes of this list.
  TTWSubscriber& Add();
  void Delete(int index);
  void Clear();
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();

  // Appends the subjects of every subscriber in order.
  void GetAllSubjects(std::vector<std::string>& list) const;
  const std::vector<std::string>& Subjects() const { return subjects_; }

 private:
  void Changed();
  void UpdateSubjects();

  std::vector<std::unique_ptr<TTWSubscriber>> items_;
  std::vector<std::string> subjects_;
  int updateCount_ = 0;
};

// The link's message dispatcher: who is subscribed to what, and this client's ids.
class TTWMessageDispatcher {
 public:
  TTWSubscribers& Subscribers() { return subscribers_; }
  std::string ClientID;
  std::string ClusterID;

 private:
  TTWSubscribers subscribers_;
};

}  // namespace kestrin::common
