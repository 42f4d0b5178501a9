// The fake application server as a program: serves the request port and the
// messaging port (+1) on 127.0.0.1, prints one line per call and message, and
// takes line commands on its standard input (see --help).
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "fake_app_server.h"
#include "fake_app_server_commands.h"
#include "platform/stream.h"
#include "platform/system_error.h"

namespace {

using kestrin::testing::TFakeAppServer;
using kestrin::testing::TFakeServerConsole;

// Printed to standard error for any argument it cannot take, and as the head of the --help text.
const char* const kUsage =
    "usage: fake_app_server [--port P] [--tls CA_OUT_FILE] [--locations FILE] [--received FOLDER]\n"
    "                       [--captures FILE] [--close-after-reply] | --help\n";

void PrintHelp() {
  std::cout << kUsage
            << "\n"
               "A stand-in for the Tarnwick application server, for trying the kestrin service by hand and\n"
               "in tests. It listens on 127.0.0.1 only: the request port P and the messaging port P+1.\n"
               "\n"
               "  --port P             request port (default: a free pair of ports is picked and printed)\n"
               "  --tls CA_OUT_FILE    serve TLS with a throw-away CA and a certificate for localhost and\n"
               "                       127.0.0.1; the CA certificate (PEM) is written to CA_OUT_FILE\n"
               "  --locations FILE     the watched locations handed to every data feeder (GetEnabledLocations);\n"
               "                       without it there are none\n"
               "  --received FOLDER    store the content of every booking file submitted (SubmitFiles)\n"
               "                       in FOLDER under the file's name\n"
               "  --captures FILE      the capture jobs handed out after \"capture COMPANY DEF\" (see below);\n"
               "                       the results the service posts back are printed\n"
               "  --close-after-reply  close each request connection once it has answered one call, as the\n"
               "                       next request arrives (left unread): an idle connection closed at the\n"
               "                       worst moment. The service sends a call that only reads once more on a\n"
               "                       new connection; a call that writes (a submission, a capture post) goes\n"
               "                       out on a connection that has carried no call, so the close never cuts it\n"
               "  --help               this text\n"
               "\n"
               "The locations file holds one location a line, eight fields separated by \"|\":\n"
               "  company|location|name|type|source folder|destination folder|file mask|after-load action\n"
               "for example\n"
               "  1|10|Air bookings|2|/srv/bookings/air||*.AIR|0\n"
               "  1|11|Hotel vouchers|5|C:\\Bookings\\BSI|||0\n"
               "Type is the server's type number (0 to 17); an empty destination or file mask is none\n"
               "(every file); the action is 0 (none), 1 (move), 2 (copy) or 3 (delete). Blank lines and\n"
               "lines beginning with \"#\" are skipped. Fields after the eighth are the location's XPath\n"
               "rules (the nodes they select are emptied before a booking is sent), for example\n"
               "  1|12|BSI bookings|5|/srv/bookings/bsi|/srv/bookings/done||1|//Passenger/Name\n"
               "A further field \"selective\" makes the location selective (only bookings with a\n"
               "customer number, or with a remark line holding one of its patterns, are offered); each\n"
               "field \"pattern=TEXT\" makes it selective and adds TEXT to its patterns (\"?\" matches any\n"
               "one character, letter case counts), for example\n"
               "  1|13|Selective AIR|2|/srv/bookings/air|||0|pattern=AB?D|pattern=ORDER\n"
               "\n"
               "It answers every other call of the service with defaults (logins and identities accepted,\n"
               "no capture jobs without --captures) and prints a line per call and per message it receives.\n"
               "It runs until SIGINT, SIGTERM or the command \"quit\". When standard input ends, the\n"
               "server keeps running.\n"
               "\n"
            << TFakeServerConsole::Help() << "\n"
            << kestrin::testing::FakeCaptureJobsHelp();
}

}  // namespace

int main(int argc, char** argv) {
  TFakeAppServer::Options options;
  std::string caOut;
  std::string locationsFile;
  std::string receivedFolder;
  std::string capturesFile;
  // Options are read in order, and a repeated option overrides the earlier one. A value option
  // given last without its value falls to the usage branch, with exit status 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintHelp();
      return 0;
    } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      // Text that atoi cannot read gives 0, the value that the help text describes as picking a
      // free pair of ports.
      options.port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--locations") == 0 && i + 1 < argc) {
      locationsFile = argv[++i];
    } else if (std::strcmp(argv[i], "--received") == 0 && i + 1 < argc) {
      receivedFolder = argv[++i];
    } else if (std::strcmp(argv[i], "--captures") == 0 && i + 1 < argc) {
      capturesFile = argv[++i];
    } else if (std::strcmp(argv[i], "--close-after-reply") == 0) {
      options.closeAfterReply = true;
    } else if (std::strcmp(argv[i], "--tls") == 0 && i + 1 < argc) {
      options.tls = true;
      caOut = argv[++i];
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  // The limit is 65534 so that the messaging port, P+1, still fits in the 16-bit port range.
  if (options.port < 0 || options.port > 65534) {
    std::cerr << "port must be from 0 to 65534 (the messaging port is one above it)\n";
    return 2;
  }
  try {
    if (options.tls) {
      // The certificate covers localhost and 127.0.0.1. Only the CA certificate is written to a
      // file; the server certificate and key go into the options.
      auto pki = kestrin::testing::MakeTestPki({"localhost"}, {"127.0.0.1"});
      options.certPem = pki.serverCertPem;
      options.keyPem = pki.serverKeyPem;
      kestrin::platform::WriteFileBytes(caOut, pki.caPem);
    }
    std::mutex outLock;
    // One lock for all output, so lines from the server's log callback and console answers never
    // interleave. The flush shows each line at once to a reader on a pipe.
    auto print = [&outLock](const std::string& text) {
      std::lock_guard<std::mutex> guard(outLock);
      std::cout << text << std::flush;
    };
    // The server logs lines without a newline, so one is added here.
    options.log = [&print](const std::string& line) { print(line + "\n"); };
    // The signals are read from a descriptor beside standard input; they are
    // blocked before any thread starts so that no thread takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The descriptor becomes readable while SIGINT or SIGTERM is pending, which lets the poll loop
    // below wait on signals and input together.
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0) throw std::runtime_error("signalfd: " + kestrin::platform::SystemErrorMessage(errno));

    std::vector<kestrin::testing::TFakeLocation> locations;
    // Parsed before the server is built, so a bad locations file ends the program with status 1
    // through the catch below.
    if (!locationsFile.empty())
      locations = kestrin::testing::ParseFakeLocations(kestrin::platform::ReadFileBytes(locationsFile));
    TFakeAppServer server(options);
    server.SetLocations(locations);
    if (!receivedFolder.empty()) {
      // Creates any missing parent folders too, and does nothing if the folder already exists.
      std::filesystem::create_directories(receivedFolder);
      server.SetReceivedFolder(receivedFolder);
      print("storing received files in " + receivedFolder + "\n");
    }
    if (!locationsFile.empty()) print("serving " + std::to_string(locations.size()) + " location(s)\n");
    // Said before the listening line, which tells a reader the server is ready.
    TFakeServerConsole console(server);
    if (!capturesFile.empty()) {
      console.SetCaptureJobsFile(capturesFile);
      // The count is read back from the server after SetCaptureJobsFile has loaded the file.
      print("serving " + std::to_string(server.CaptureJobs().size()) + " capture job(s) from " + capturesFile + "\n");
    }
    // Port() is printed rather than options.port, because with port 0 the server picks the pair
    // itself.
    print("listening on 127.0.0.1:" + std::to_string(server.Port()) + " (messaging " +
          std::to_string(server.Port() + 1) + ")" + (options.tls ? " with TLS" : "") +
          "; type \"help\" for the commands\n");
    std::string pending;
    bool input = true;
    bool quit = false;
    while (!quit) {
      // A descriptor of -1 is ignored by poll, so after the end of input only the signal
      // descriptor is watched.
      pollfd fds[2] = {{signalFd, POLLIN, 0}, {input ? STDIN_FILENO : -1, POLLIN, 0}};
      // A timeout of -1 makes poll wait with no limit. An interrupted wait simply starts over.
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("poll: " + kestrin::platform::SystemErrorMessage(errno));
      }
      // The pending signal is not read. The loop ends, signalFd is closed and main returns 0.
      if (fds[0].revents != 0) break;  // SIGINT or SIGTERM
      if (fds[1].revents == 0) continue;
      char buffer[4096];
      // A read may hold part of a line or several lines, so the bytes are collected in pending and
      // cut at each newline.
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // End of input, or a read error other than EINTR, stops the watching of standard input but
      // not the server.
      if (n <= 0) {
        input = false;  // end of input: serve on until a signal
        continue;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      // The loop stops at "quit", so lines that follow it in the same read are never run.
      for (std::size_t end; !quit && (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // Drops a trailing carriage return so that lines typed with CRLF endings give the same
        // words.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        try {
          print(console.Run(line, quit));
        } catch (const std::exception& e) {
          print(std::string("error: ") + e.what() + "\n");
        }
      }
      // A partial line still longer than 64 KiB with no newline is discarded.
      if (pending.size() > std::size_t{64} * 1024) pending.clear();  // no line is that long
    }
    ::close(signalFd);
  } catch (const std::exception& e) {
    std::cerr << "fake_app_server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
