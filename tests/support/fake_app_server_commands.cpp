/*
 * Turns lines typed at the fake server's console into actions on that server. Run splits a line
 * into words and dispatches on the first word. Some commands change how the server answers:
 * faults, handlers, trickles and refusals. Others publish messages to data feeders through
 * SendToClients, which builds per-client subjects from the current target. The target_ and
 * jobsFile_ members carry state from one command to the next. The "answers" command reads back
 * what the feeders published and renders each message with AnswerText, which decompresses the
 * stream data and decodes folder listings or extracted files.
 */
#include "fake_app_server_commands.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "encoding/compression.h"
#include "feedrecords/data_feed_shared.h"
#include "feedrecords/location_files.h"
#include "platform/date_time.h"
#include "platform/stream.h"

namespace kestrin::testing {

namespace {

// Reads with stream extraction, so runs of spaces or tabs never yield empty words: "  send   X "
// gives {"send", "X"}.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// A whole decimal number in the 32-bit range, read without the C locale.
std::optional<int32_t> WholeNumber(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, value);
  // Rejects partial and empty parses. For example, "12x" stops at 'x' so at != end, and
  // "3000000000" gives result_out_of_range. from_chars takes no leading '+', so "+5" is refused
  // while "-7" gives -7.
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

// A message argument: a whole number travels as an Integer, anything else
// as a String.
client::TWireValue Argument(const std::string& text) {
  // "42" becomes Integer(42), while "4x", "+5" or "9999999999" fail WholeNumber and go as String
  // text.
  if (auto number = WholeNumber(text)) return client::TWireValue::Integer(*number);
  return client::TWireValue::String(text);
}

// Every console error ends with the pointer to "help" and a newline, keeping the rule that each
// answer of Run is whole lines.
std::string Error(const std::string& text) { return "error: " + text + " (\"help\" lists the commands)\n"; }

// The name of a message from its subject MSG.cluster.sender.target.name.
std::string MessageName(const std::string& subject) {
  // Keeps the text after the last dot: "MSG.DEFAULT.Admin.c1.DF_DIR_LIST_RESULT" gives
  // "DF_DIR_LIST_RESULT". A subject with no dot comes back whole.
  const std::size_t dot = subject.rfind('.');
  return dot == std::string::npos ? subject : subject.substr(dot + 1);
}

std::string Quoted(const client::TWireValue& value) {
  // A null value prints unquoted, so it stays distinguishable from an empty string, which prints
  // as "".
  if (value.IsNull()) return "(none)";
  // Appended rather than prepended: GCC 12 at -O3 takes the insert at the
  // front of a moved string for an overflow.
  std::string out(1, '"');
  out += value.ToString();
  out += '"';
  return out;
}

// The arguments of an answer, each with the name its request gives it.
std::string Arguments(const client::TWireValues& args, const std::vector<const char*>& names) {
  // Names are positional, and arguments past the names get "argument N" with a zero-based index.
  // Three arguments with names {"text"} print text "a", argument 1 "b", argument 2 "c". With no
  // arguments, no line is added at all.
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    out += i == 0 ? "  " : ", ";
    out += (i < names.size() ? std::string(names[i]) : "argument " + std::to_string(i)) + " " + Quoted(args[i]);
  }
  return out.empty() ? "" : out + "\n";
}

// The bzip2-compressed data of an answer, decompressed.
platform::TMemoryStream Unpacked(const std::string& data) {
  platform::TMemoryStream packed(data);
  platform::TMemoryStream plain;
  common::DecompressStream(packed, plain);
  // Rewinds the decompressed stream so that the LoadFromTStream callers read from its start rather
  // than from where decompression stopped writing.
  plain.SetPosition(0);
  return plain;
}

std::string UtcText(platform::TDateTime value) {
  // No time zone conversion happens here; " UTC" is only appended text after the formatted value.
  return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", value) + " UTC";
}

// A folder listing, one line per file; states are those of a location's
// source listing.
std::string ListingText(const std::string& data, bool withStates) {
  platform::TMemoryStream plain = Unpacked(data);
  // Only the extended list type carries a State per file. The static_cast in the loop below is
  // valid only because this same flag chose TLocationFilesEx.
  std::unique_ptr<common::TLocationFiles> files =
      withStates ? std::make_unique<common::TLocationFilesEx>() : std::make_unique<common::TLocationFiles>();
  files->LoadFromTStream(plain);
  // An empty list prints "0 file(s)" with no colon and no file lines.
  std::string out = "  " + std::to_string(files->Count()) + " file(s)" + (files->Count() > 0 ? ":\n" : "\n");
  for (int i = 0; i < files->Count(); ++i) {
    const common::TLocationFile& file = files->Items(i);
    out += "    " + file.Name + ", " + std::to_string(file.Size) + " bytes, written " + UtcText(file.LastWriteTime) +
           ", created " + UtcText(file.CreationTime);
    if (withStates) {
      const int state = static_cast<const common::TLocationFileEx&>(file).State;
      // Values other than 1, 2 and 3 print "unknown" but still show the number, so an unexpected
      // state stays visible.
      const char* meaning = state == 1   ? "new"
                            : state == 3 ? "handled"
                            : state == 2 ? "in the history only, gone from the folder"
                                         : "unknown";
      out += ", state " + std::to_string(state) + " (" + meaning + ")";
    }
    out += "\n";
  }
  return out;
}

// The files of a file-extraction answer, one line each.
std::string ExtractedText(const std::string& data) {
  platform::TMemoryStream plain = Unpacked(data);
  common::TDFSimpleFilesEx files;
  files.LoadFromTStream(plain);
  std::string out = "  " + std::to_string(files.Count()) + " file(s)" + (files.Count() > 0 ? ":\n" : "\n");
  for (int i = 0; i < files.Count(); ++i) {
    const common::TDFSimpleFileEx& file = files[i];
    out += "    #" + std::to_string(file.Reference) + " " + file.Name + ": state " + std::to_string(file.State);
    // Only a file in the Read state reports its data size, and OpenFailed says the file cannot be
    // read. Any other state prints just its number.
    if (file.State == static_cast<uint8_t>(common::TDFSimpleFileState::Read)) {
      out += " (read), " + std::to_string(file.FileData.Size()) + " bytes\n";
    } else if (file.State == static_cast<uint8_t>(common::TDFSimpleFileState::OpenFailed)) {
      out += " (cannot be read)\n";
    } else {
      out += "\n";
    }
  }
  return out;
}

// One published message as the person at the console reads it: the answers
// to the booking-file requests with their arguments and data decoded.
std::string AnswerText(const client::TWirePublish& message) {
  // The last part of the subject decides the decoding. Names not matched below fall through to the
  // generic line with the raw byte count.
  const std::string name = MessageName(message.subject);
  std::string out = message.subject + "\n";
  // Only the decoding of the stream data is guarded. A stream that fails to decompress or load
  // turns into one explanatory line, so the rest of the "answers" listing still prints.
  try {
    if (name == "DF_DIR_LIST_RESULT" || name == "DF_LOG_LIST_RESULT") {
      return out + Arguments(message.args, {"text", "folder", "error"}) + ListingText(message.stream, false);
    }
    if (name == "DF_LOCATION_LIST_RESULT") {
      // A nonzero fourth argument marks a destination-folder listing, which is loaded without
      // states. When that argument is absent the listing counts as a source listing, and its
      // states are decoded.
      const bool destination = message.args.size() > 3 && message.args[3].ToInt() != 0;
      return out + Arguments(message.args, {"text", "folder", "error", "destination"}) +
             ListingText(message.stream, !destination);
    }
    if (name == "DF_FILE_EXTRACT_RESULT")
      return out + Arguments(message.args, {"text"}) + ExtractedText(message.stream);
  } catch (const std::exception& e) {
    return out + "  its data is not understood: " + e.what() + "\n";
  }
  // In the generic form every argument is named "argument N", followed by the size of the data
  // only.
  return out + Arguments(message.args, {}) + "  " + std::to_string(message.stream.size()) + " data bytes\n";
}

}  // namespace

// Used both by the console's "help" and by the program's --help output, so it must list the same
// commands that Run dispatches on.
std::string TFakeServerConsole::Help() {
  return "Commands (one per line; a message goes to every connected data feeder, or to the one\n"
         "chosen with \"target\"; the sender part of its subject is \"Admin\"):\n"
         "  clients                   list the client ids with a messaging connection and their subscriptions\n"
         "  target ID|all             send the messages below to one client id, or to all (default)\n"
         "  shutdown                  SHUTDOWN: the service stops (exit status 0)\n"
         "  reconnect [SECONDS]       RECONNECT: disconnect, next attempt after SECONDS (0: at once)\n"
         "  capture COMPANY DEF       DF_CAPTURE_REQUEST with the company and capture definition numbers;\n"
         "                            the service then fetches the job of the --captures file (read again\n"
         "                            first) and posts its results, which the server prints\n"
         "  jobs                      list the jobs of the --captures file\n"
         "  posts ok|fail|drop        answer PostCaptureResults, answer it with a fault, or close the\n"
         "                            connection instead of answering\n"
         "  send NAME [ARG...]        any message NAME (for example DF_LOCATION_LIST_REQUEST);\n"
         "                            whole-number arguments go as Integer, others as String\n"
         "  publish SUBJECT [ARG...]  a message with a subject of your own (MSG.cluster.sender.target.name)\n"
         "  extract TEXT PATH...      DF_FILE_EXTRACT_REQUEST: the service sends the files back (full paths\n"
         "                            on its machine); \"answers\" shows them\n"
         "  answers                   the messages the data feeders published: the answers to the requests\n"
         "                            above, with their listings and the files sent back\n"
         "  login ok|refused          answer AUTH.Authenticate with 0, or 1 (\"Auth Error\")\n"
         "  identity ok|refused       answer DATAFEED.CheckValidIdentity with True or False\n"
         "  refuse on|off             close the listeners (connections refused) or open them again\n"
         "  drop                      close every open connection, as a server crash would\n"
         "  trickle SVC.FUNC MS|off   send each answer of that call one byte every MS milliseconds\n"
         "  refuse-after SVC.FUNC MS|off  refuse new connections for MS milliseconds once the next call of\n"
         "                            that function is answered\n"
         "  connections               count the request connections open now\n"
         "  help                      this text\n"
         "  quit                      stop the server\n";
}

void TFakeServerConsole::SetCaptureJobsFile(const std::string& path) {
  jobsFile_ = path;
  // A non-empty path is loaded at once, so a file that cannot be parsed fails at this call rather
  // than at the first "capture". An empty path stops the rereading done by "capture" and "jobs".
  if (!jobsFile_.empty()) LoadCaptureJobs();
}

std::size_t TFakeServerConsole::LoadCaptureJobs() {
  std::vector<TFakeCaptureJob> jobs = ParseFakeCaptureJobs(platform::ReadFileBytes(jobsFile_));
  const std::size_t count = jobs.size();
  // Replaces the server's whole job list with what the file holds now, so jobs removed from the
  // file disappear too.
  server_.SetCaptureJobs(std::move(jobs));
  return count;
}

std::string TFakeServerConsole::SendToClients(const std::string& name, const client::TWireValues& args,
                                              const std::string& data) {
  std::vector<std::string> ids;
  // With no target, the message goes to every client that has a messaging connection right now.
  // Otherwise it goes only to the chosen id, even one that is not connected; Publish then reaches
  // no one, and the "not subscribed" line says so.
  if (target_.empty()) {
    ids = server_.MessagingClientIds();
  } else {
    ids.push_back(target_);
  }
  // Reached only with no target set and no messaging client connected.
  if (ids.empty()) return "no messaging client connected: nothing sent\n";
  std::string out;
  for (const auto& id : ids) {
    // For id "c7" and name "SHUTDOWN" the subject is "MSG.DEFAULT.Admin.c7.SHUTDOWN".
    const std::string subject = "MSG.DEFAULT." + std::string(kSender) + "." + id + "." + name;
    const int received = server_.Publish(subject, args, data);
    // A count of zero means no subscription matched the subject. This is reported per client id,
    // not as an error.
    out += (received > 0 ? "sent " : "not subscribed, not sent: ") + subject + "\n";
  }
  return out;
}

std::string TFakeServerConsole::Run(const std::string& line, bool& quit) {
  const std::vector<std::string> words = Words(line);
  // A blank or whitespace-only line answers "", so nothing is printed.
  if (words.empty()) return {};
  const std::string& command = words[0];
  // The number of words after the command word. words is not empty here, so the subtraction cannot
  // wrap.
  const std::size_t extra = words.size() - 1;
  // Accepts exactly one argument that equals the yes or the no word, compared case-sensitively.
  // Any other count or word gives nullopt, and the caller turns that into its error line.
  auto onOff = [&](const char* yes, const char* no) -> std::optional<bool> {
    if (extra != 1) return std::nullopt;
    if (words[1] == yes) return true;
    if (words[1] == no) return false;
    return std::nullopt;
  };

  // Command words compare case-sensitively, so "Help" falls through to "unknown command".
  if (command == "help") return Help();
  if (command == "quit" || command == "exit") {
    quit = true;
    return "stopping\n";
  }
  if (command == "clients") {
    const auto ids = server_.MessagingClientIds();
    if (ids.empty()) return "no messaging client connected\n";
    std::string out;
    for (const auto& id : ids) {
      out += "client " + id + " (" + std::to_string(server_.SubscriptionsOf(id).size()) + " subscriptions)\n";
    }
    return out;
  }
  if (command == "target") {
    if (extra != 1) return Error("target needs a client id or \"all\"");
    // "all" clears the target, meaning every client. Any other word is stored as the id without
    // checking that such a client is connected.
    target_ = words[1] == "all" ? "" : words[1];
    return target_.empty() ? "messages go to every client\n" : "messages go to " + target_ + "\n";
  }
  if (command == "shutdown") {
    if (extra != 0) return Error("shutdown takes no arguments");
    return SendToClients("SHUTDOWN", {});
  }
  if (command == "reconnect") {
    if (extra > 1) return Error("reconnect takes at most the seconds");
    if (extra == 0) return SendToClients("RECONNECT", {});
    // "reconnect 30" sends Integer(30), while "reconnect soon" answers an error and sends nothing.
    auto seconds = WholeNumber(words[1]);
    if (!seconds) return Error("reconnect: \"" + words[1] + "\" is not a whole number of seconds");
    return SendToClients("RECONNECT", {client::TWireValue::Integer(*seconds)});
  }
  if (command == "capture") {
    if (extra != 2) return Error("capture needs the company and the capture definition numbers");
    auto company = WholeNumber(words[1]);
    auto definition = WholeNumber(words[2]);
    if (!company || !definition) return Error("capture: the numbers must be whole numbers");
    std::string out;
    // With a jobs file, it is reread before each request so edits apply at once. A pair missing
    // from the file only adds a warning line; the request is still sent. Without a file there is
    // no check.
    if (!jobsFile_.empty()) {
      LoadCaptureJobs();
      bool known = false;
      for (const auto& job : server_.CaptureJobs())
        known = known || (job.CompanyID == *company && job.DefinitionID == *definition);
      if (!known) out = "no job " + words[1] + "/" + words[2] + " in " + jobsFile_ + ": the server will refuse it\n";
    }
    return out + SendToClients("DF_CAPTURE_REQUEST",
                               {client::TWireValue::Integer(*company), client::TWireValue::Integer(*definition)});
  }
  if (command == "send" || command == "publish") {
    if (extra == 0) return Error(command + " needs a " + (command == "send" ? "message name" : "subject"));
    client::TWireValues args;
    // Message arguments start at the third word, because the second word is the name or the
    // subject.
    for (std::size_t i = 2; i < words.size(); ++i) args.push_back(Argument(words[i]));
    if (command == "send") return SendToClients(words[1], args);
    // Unlike "send", "publish" uses the subject verbatim and ignores target_, reporting how many
    // clients received it.
    const int received = server_.Publish(words[1], args);
    return "sent " + words[1] + " to " + std::to_string(received) + " client(s)\n";
  }
  if (command == "jobs") {
    if (extra != 0) return Error("jobs takes no arguments");
    if (jobsFile_.empty()) return "no capture-jobs file: start the server with --captures FILE\n";
    // Reread every time so the listing matches the file as it is now.
    LoadCaptureJobs();
    std::string out;
    for (const auto& job : server_.CaptureJobs())
      out += "job " + std::to_string(job.CompanyID) + "/" + std::to_string(job.DefinitionID) + "\n";
    return out.empty() ? "no jobs in " + jobsFile_ + "\n" : out;
  }
  if (command == "posts") {
    if (extra != 1 || (words[1] != "ok" && words[1] != "fail" && words[1] != "drop"))
      return Error("posts needs \"ok\", \"fail\" or \"drop\"");
    if (words[1] == "ok") {
      // nullopt clears any fault set before, so PostCaptureResults is answered normally again.
      server_.SetFault("DATAFEED", "PostCaptureResults", std::nullopt);
      return "capture results accepted\n";
    }
    const bool fail = words[1] == "fail";
    server_.SetFault("DATAFEED", "PostCaptureResults", fail ? TFault::ErrorReply : TFault::DropMidCall);
    return fail ? "capture results answered with a fault\n" : "capture posts close the connection\n";
  }
  if (command == "answers") {
    if (extra != 0) return Error("answers takes no arguments");
    std::string out;
    // Renders every message the server has recorded as published, one block each, headed by its
    // subject.
    for (const auto& p : server_.Published()) out += AnswerText(p);
    return out.empty() ? "nothing published\n" : out;
  }
  if (command == "extract") {
    if (extra < 2) return Error("extract needs a text that the answer echoes and at least one path");
    // The files asked back, each with a reference the answer returns.
    common::TDFSimpleFilesEx files;
    // References run from 1 in argument order, so "extract t /a /b" gives /a #1 and /b #2. The
    // "#N" lines of the answer refer back to these numbers.
    for (std::size_t i = 2; i < words.size(); ++i) {
      common::TDFSimpleFileEx& file = files.Add();
      file.Name = words[i];
      file.Reference = static_cast<int32_t>(i - 1);
    }
    platform::TMemoryStream plain;
    files.SaveToTStream(plain);
    // Rewound so that CompressStream reads the saved list from its start. The compressed bytes
    // become the data of the request, and the first argument is the text that the answer echoes.
    plain.SetPosition(0);
    platform::TMemoryStream packed;
    common::CompressStream(plain, packed);
    return SendToClients("DF_FILE_EXTRACT_REQUEST", {client::TWireValue::String(words[1])}, packed.Bytes());
  }
  if (command == "login") {
    auto ok = onOff("ok", "refused");
    if (!ok) return Error("login needs \"ok\" or \"refused\"");
    // "ok" sets 0 and "refused" sets 1, the codes that the help text gives for AUTH.Authenticate.
    server_.SetAuthResult(*ok ? 0 : 1);
    return *ok ? "logins accepted\n" : "logins refused (\"Auth Error\")\n";
  }
  if (command == "identity") {
    auto ok = onOff("ok", "refused");
    if (!ok) return Error("identity needs \"ok\" or \"refused\"");
    const bool accept = *ok;
    // The handler captures accept by value, so it keeps the choice after Run returns. Each
    // "identity" command installs a new handler for the same call.
    server_.SetHandler("DATAFEED", "CheckValidIdentity", [accept](const client::TWireRequest&) {
      return client::TWireReply{"", client::TWireValue::Boolean(accept), ""};
    });
    return accept ? "identities accepted\n" : "identities refused\n";
  }
  if (command == "refuse") {
    auto on = onOff("on", "off");
    if (!on) return Error("refuse needs \"on\" or \"off\"");
    server_.SetRefuseConnections(*on);
    // Reopening prints the port, so the person at the console can see where the server listens
    // again.
    return *on ? "connections refused\n" : "listening again on 127.0.0.1:" + std::to_string(server_.Port()) + "\n";
  }
  if (command == "trickle" || command == "refuse-after") {
    // A dot is searched for only with exactly two arguments. Any other count leaves npos, and the
    // check below then fails before words[2] is read.
    const std::size_t dot = extra == 2 ? words[1].find('.') : std::string::npos;
    std::optional<int32_t> ms = extra == 2 ? WholeNumber(words[2]) : std::nullopt;
    // Accepts "off" or a non-negative whole number: "DATAFEED.PostCaptureResults 250" passes,
    // while "-1" or "fast" answer the error.
    if (dot == std::string::npos || (words[2] != "off" && (!ms || *ms < 0)))
      return Error(command + " needs SERVICE.FUNCTION and milliseconds or \"off\"");
    // Splits at the first dot, so "A.B.C" gives service "A" and function "B.C".
    const std::string service = words[1].substr(0, dot);
    const std::string function = words[1].substr(dot + 1);
    // "off" fails to parse and is accepted by the check above. Resetting ms here makes the nullopt
    // explicit, and nullopt switches the behaviour off for that call.
    if (words[2] == "off") ms.reset();
    if (command == "trickle") {
      server_.SetTrickle(service, function, ms);
    } else {
      server_.SetRefuseAfter(service, function, ms);
    }
    return words[1] + (ms ? ": " + command + " " + words[2] + " ms\n" : ": " + command + " off\n");
  }
  if (command == "connections") {
    if (extra != 0) return Error("connections takes no arguments");
    return std::to_string(server_.OpenRequestConnections()) + " request connection(s) open\n";
  }
  if (command == "drop") {
    if (extra != 0) return Error("drop takes no arguments");
    server_.DropAllConnections();
    return "every connection closed\n";
  }
  // Any command word not matched above changes nothing and answers this error.
  return Error("unknown command \"" + command + "\"");
}

}  // namespace kestrin::testing
