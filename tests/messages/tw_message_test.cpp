/*
 * Tests subject parsing and building, the message kind that carries arguments and a payload, its
 * binary stream form, the queue shared between threads, and the subscription lists. A subject is a
 * dot-separated text whose first five parts fill the prefix, cluster, sender, target and message
 * name. Parts from the name on are also available as extra parts. TTWMessageEx adds variant
 * arguments and a payload stream, which copy construction, Assign and streaming all carry.
 * Subscriptions match subjects ignoring case and report changes once per batch between BeginUpdate
 * and EndUpdate.
 */
#include "messages/tw_message.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/test_support.h"

namespace kestrin::common {
namespace {

using platform::TMemoryStream;
using platform::TVariant;
using testing::Hex;
using testing::ToHex;

TEST(TWMessage, ParsesSubjects) {
  struct Case {
    std::string subject;
    std::string prefix, cluster, sender, target, name;
    std::size_t extra;
  };
  // Parts are trimmed of blanks and tabs, and missing parts stay empty. The extra count starts at
  // the name, so five parts give 1, seven give 3, and a trailing dot still counts an empty name.
  const Case cases[] = {
      {"MSG.DEFAULT.SVR.ALL.HEARTBEAT", "MSG", "DEFAULT", "SVR", "ALL", "HEARTBEAT", 1},
      {"MSG.DEFAULT.SVR.C1.DF_CAPTURE_REQUEST.a.b", "MSG", "DEFAULT", "SVR", "C1", "DF_CAPTURE_REQUEST", 3},
      {" MSG . DEFAULT .SVR\t. ALL . SHUTDOWN ", "MSG", "DEFAULT", "SVR", "ALL", "SHUTDOWN", 1},
      {"MSG.DEFAULT.SVR", "MSG", "DEFAULT", "SVR", "", "", 0},
      {"", "", "", "", "", "", 0},
      {"MSG.DEFAULT.SVR.ALL.", "MSG", "DEFAULT", "SVR", "ALL", "", 1},
  };
  for (const auto& c : cases) {
    TTWMessage m;
    m.SetSubject(c.subject);
    // Subject returns the text exactly as set, untrimmed.
    EXPECT_EQ(m.Subject(), c.subject);
    EXPECT_EQ(m.Prefix(), c.prefix) << c.subject;
    EXPECT_EQ(m.Cluster(), c.cluster) << c.subject;
    EXPECT_EQ(m.Sender(), c.sender) << c.subject;
    EXPECT_EQ(m.Target(), c.target) << c.subject;
    EXPECT_EQ(m.MessageName(), c.name) << c.subject;
    EXPECT_EQ(m.ExtraParts().size(), c.extra) << c.subject;
  }
  TTWMessage m;
  m.SetSubject("MSG.DEFAULT.SVR.C1.DF_CAPTURE_REQUEST.a.b");
  EXPECT_EQ(m.ExtraPart(2), "b");
  // An index past the end or below zero yields an empty string rather than throwing.
  EXPECT_EQ(m.ExtraPart(3), "");
  EXPECT_EQ(m.ExtraPart(-1), "");
  m.SetSubject("MSG.DEFAULT.SVR.ALL.SHUTDOWN");
  // IsMessage compares the whole name ignoring case, so a shorter prefix of the name does not
  // match.
  EXPECT_TRUE(m.IsMessage("shutdown"));
  EXPECT_FALSE(m.IsMessage("shutdow"));
  // Clear empties the parsed parts but leaves the subject text as it was.
  m.Clear();
  EXPECT_EQ(m.Subject(), "MSG.DEFAULT.SVR.ALL.SHUTDOWN");
  EXPECT_EQ(m.MessageName(), "");
}

TEST(TWMessage, BuildsSubjects) {
  EXPECT_EQ(MakeSubject("DEFAULT", "SVR", "ALL", "HEARTBEAT"), "MSG.DEFAULT.SVR.ALL.HEARTBEAT");
  EXPECT_EQ(MakeSubject("DEFAULT", "*", "C7", "SHUTDOWN"), "MSG.DEFAULT.*.C7.SHUTDOWN");
  // FormatSubject joins its five parts with dots as given, so an empty part leaves two dots in a
  // row. MakeSubject supplies the MSG prefix itself.
  EXPECT_EQ(FormatSubject("a", "", "c", "d", "e"), "a..c.d.e");
}

TEST(TWMessage, SetDataCopiesTheWholeStream) {
  TTWMessageEx m;
  TMemoryStream payload("payload");
  // The payload's position is left at its end, yet SetData copies from the start and leaves the
  // copy rewound.
  payload.SetPosition(payload.Size());
  m.SetData({int32_t{30}, std::string("x")}, &payload);
  EXPECT_EQ(m.Data().Bytes(), "payload");
  EXPECT_EQ(m.Data().Position(), 0);
  EXPECT_EQ(m.ArgCount(), 2);
  EXPECT_EQ(platform::VarToInt(m.GetArg(0)), 30);
  EXPECT_EQ(platform::VarToStr(m.GetArg(1)), "x");
  // GetArg checks its index and throws out_of_range past the last argument.
  EXPECT_THROW(m.GetArg(2), std::out_of_range);

  TMemoryStream empty;
  m.SetData({}, &empty);
  EXPECT_EQ(m.Data().Size(), 0);
  EXPECT_EQ(m.ArgCount(), 0);
  // A null stream is taken as no payload.
  m.SetData({}, nullptr);
  EXPECT_EQ(m.Data().Size(), 0);
}

TEST(TWMessage, AssignCopiesPartsArgsAndPayload) {
  TTWMessageEx a;
  a.SetSubject("MSG.DEFAULT.SVR.C1.DF_DIR_LIST_REQUEST.x");
  TMemoryStream payload("data");
  a.SetData({std::string("/tmp")}, &payload);
  // Copy construction carries the parts, the arguments and the payload bytes.
  TTWMessageEx b(a);
  EXPECT_EQ(b.Subject(), a.Subject());
  EXPECT_EQ(b.ExtraParts(), a.ExtraParts());
  EXPECT_EQ(b.Data().Bytes(), "data");
  EXPECT_EQ(b.Args(), a.Args());
  TTWMessage plain;
  // Assigning the richer kind into a plain message keeps its subject parts.
  plain.Assign(a);
  EXPECT_EQ(plain.Target(), "C1");
  TTWMessageEx c;
  c.Assign(plain);  // a plain message brings no payload
  EXPECT_EQ(c.MessageName(), "DF_DIR_LIST_REQUEST");
  EXPECT_EQ(c.Data().Size(), 0);
}

TEST(TWMessage, StreamFormBytes) {
  struct Case {
    const char* what;
    TVariant value;
    const char* hex;
  };
  // Each case pins the byte form of one variant kind, led by its kind byte, and then checks that
  // reading the bytes back gives an equal variant.
  const Case cases[] = {
      {"null", TVariant{}, "00"},
      {"boolean", true, "01 01"},
      {"integer", int32_t{5}, "02 05 00 00 00"},
      {"int64", int64_t{-2}, "03 FE FF FF FF FF FF FF FF"},
      {"double", 1.0, "04 00 00 00 00 00 00 F0 3F"},
      {"currency", platform::Currency::FromRaw(10000), "05 10 27 00 00 00 00 00 00"},
      {"date-time", platform::TVarDateTime{2.5}, "06 00 00 00 00 00 00 04 40"},
      {"string", std::string("ab"), "07 02 02 61 62"},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    // Writing and reading both go through the same wrapper, with a rewind of the underlying stream
    // in between.
    ThvStreamInt io(s);
    WriteVariant(io, c.value);
    EXPECT_EQ(ToHex(s.Bytes()), ToHex(Hex(c.hex))) << c.what;
    s.SetPosition(0);
    EXPECT_EQ(ReadVariant(io), c.value) << c.what;
  }

  TTWMessageEx m;
  m.SetSubject("MSG.A.B.C.D");
  TMemoryStream payload("hi");
  m.SetData({int32_t{5}, std::string("x"), TVariant{}}, &payload);
  TMemoryStream s;
  ThvStreamInt io(s);
  m.SaveToStream(io);
  // The expected bytes are grouped in the order the message is written: subject, argument count,
  // the three arguments, then the payload.
  EXPECT_EQ(ToHex(s.Bytes()), ToHex(Hex("02 0B 4D 53 47 2E 41 2E 42 2E 43 2E 44"
                                        "03 00 00 00"
                                        "02 05 00 00 00  07 02 01 78  00"
                                        "02 02 68 69")));
  s.SetPosition(0);
  TTWMessageEx back;
  back.LoadFromStream(io);
  EXPECT_EQ(back.Target(), "C");
  EXPECT_EQ(back.Args(), m.Args());
  EXPECT_EQ(back.Data().Bytes(), "hi");
}

TEST(TWMessage, StreamFormRejectsHostileInput) {
  // An argument count far beyond the bytes left, then an unknown kind byte.
  TMemoryStream huge(Hex("02 01 41 FF FF FF 7F 00"));
  ThvStreamInt r1(huge);
  TTWMessageEx m;
  // The oversize argument count makes loading fail with EReadError, while an unknown kind byte
  // fails with the stream's own error type.
  EXPECT_THROW(m.LoadFromStream(r1), platform::EReadError);
  TMemoryStream kind(Hex("02 01 41 01 00 00 00 09"));
  ThvStreamInt r2(kind);
  EXPECT_THROW(m.LoadFromStream(r2), EhvStreamError);
}

TEST(TWMessageQueue, HandsMessagesOverInOrderAndSignals) {
  platform::TEvent arrived;
  TThreadTWMessageExQueue queue(&arrived);
  // Popping an empty queue returns null instead of waiting.
  EXPECT_EQ(queue.Pop(), nullptr);
  constexpr int kPerThread = 200;
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t) {
    // Three producers push 200 messages each. The target names the producer and the message name
    // holds its sequence number.
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto m = std::make_unique<TTWMessageEx>();
        m->SetSubject(MakeSubject("DEFAULT", "SVR", "C" + std::to_string(t), std::to_string(i)));
        queue.Push(std::move(m));
      }
    });
  }
  int got = 0;
  int next[3] = {0, 0, 0};
  while (got < 3 * kPerThread) {
    // A bounded wait means a lost signal fails the test instead of hanging it.
    ASSERT_TRUE(arrived.WaitFor(10000));
    // The event is reset before draining, so a push that lands during the drain sets it again and
    // is picked up on the next round.
    arrived.ResetEvent();
    // Draining through the locked view takes every message present in one pass.
    auto q = queue.Lock();
    while (auto m = q.Pop()) {
      // The target is C0, C1 or C2, so its second character gives the producer's index.
      int t = m->Target()[1] - '0';
      EXPECT_EQ(m->MessageName(), std::to_string(next[t]++));  // each producer's order is kept
      ++got;
    }
  }
  for (auto& p : producers) p.join();
  // Once all producers have joined and every message has been counted, nothing is left in the
  // queue.
  EXPECT_EQ(queue.Count(), 0);
}

TEST(TWSubscriptions, AddSubjectIgnoresCaseAndReportsChanges) {
  TTWSubscriptions subs;
  int changes = 0;
  // A subject that differs only in case from one already held adds nothing and raises no change.
  subs.OnChange = [&](TTWSubscriptions&) { ++changes; };
  subs.AddSubject("MSG.DEFAULT.SVR.ALL.HEARTBEAT");
  EXPECT_EQ(changes, 1);
  subs.AddSubject("msg.default.svr.all.heartbeat");
  EXPECT_EQ(subs.Count(), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_NE(subs.FindSubject("Msg.Default.Svr.All.Heartbeat"), nullptr);
  EXPECT_EQ(subs.FindSubject("MSG.DEFAULT.SVR.ALL.OTHER"), nullptr);

  // Changes made between BeginUpdate and EndUpdate are reported once, at EndUpdate.
  subs.BeginUpdate();
  subs.AddSubject("A");
  subs.AddSubject("B");
  // Items(0) is the first subject added; renaming it keeps its place in the list.
  subs.Items(0).SetSubject("C");
  EXPECT_EQ(changes, 1);
  subs.EndUpdate();
  EXPECT_EQ(changes, 2);
  std::vector<std::string> list{"first"};
  subs.GetSubjects(list);
  // GetSubjects appends to the given list rather than replacing it, keeping insertion order.
  EXPECT_EQ(list, (std::vector<std::string>{"first", "C", "A", "B"}));
}

TEST(TWSubscriptions, SubscribersMergeSubjects) {
  TTWMessageDispatcher dispatcher;
  TTWSubscribers& subscribers = dispatcher.Subscribers();
  int changes = 0, subjectChanges = 0;
  subscribers.OnChange = [&](TTWSubscribers&) { ++changes; };
  subscribers.OnSubjectsChanged = [&](TTWSubscribers&) { ++subjectChanges; };
  // Adding a subscriber counts as a change but not as a subject change, since the merged subjects
  // stay empty.
  TTWSubscriber& a = subscribers.Add();
  TTWSubscriber& b = subscribers.Add();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(subjectChanges, 0);  // still no subjects

  a.Subscriptions().AddSubject("MSG.X.*.C1.ZETA");
  a.Subscriptions().AddSubject("MSG.X.*.C1.ALPHA");
  EXPECT_EQ(subjectChanges, 2);
  b.Subscriptions().AddSubject("msg.x.*.c1.alpha");  // the same subject, other case
  // Every AddSubject also counts as a subscribers' change. subjectChanges stays at 2 because the
  // merged set already holds this subject in another case.
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(subjectChanges, 2);
  // The merged list is sorted ignoring case and keeps the first spelling added.
  EXPECT_EQ(subscribers.Subjects(), (std::vector<std::string>{"MSG.X.*.C1.ALPHA", "MSG.X.*.C1.ZETA"}));

  subscribers.Delete(0);
  EXPECT_EQ(subjectChanges, 3);
  // Deleting the first subscriber removes its subjects, so the merged set now carries the second
  // subscriber's spelling.
  EXPECT_EQ(subscribers.Subjects(), (std::vector<std::string>{"msg.x.*.c1.alpha"}));
}

}  // namespace
}  // namespace kestrin::common
