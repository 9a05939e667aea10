/*
 * Drives a headless Chromium over its DevTools pipe on descriptors 3 and 4, where each message is
 * JSON text ended by a NUL byte, and turns one page load into a PageVisit. Launch forks the
 * browser and returns a Session holding the pipe ends, the unread bytes, the next command id, the
 * page's session id and one deadline for the whole visit. Call sends one command and reads
 * messages until the reply with its id arrives, recording every event it passes on the way. Visit
 * opens and attaches a page, enables the event domains, navigates, waits for the load event,
 * evaluates the expression and captures a screenshot. VisitPage runs Visit and then closes the
 * browser, or kills it if anything threw.
 */
#include "headless_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "tool_runner.h"

namespace tooltest {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The browser reads commands from its descriptor 3 and writes replies and events to 4, each
// message a JSON text ended by a NUL byte.
constexpr int kBrowserInput = 3;
constexpr int kBrowserOutput = 4;

struct Session {
  pid_t pid = -1;
  int commands = -1;  // our end of the browser's input
  int replies = -1;   // our end of the browser's output
  // Bytes read from the browser but not yet parsed; this may be part of a message or several whole
  // messages.
  std::string pending;
  // Each Call takes the next id, starting from 1, so that its reply can be told apart from other
  // replies.
  int nextId = 1;
  std::string target;  // the page's session id
  // Set once in Launch and checked by every ReadMessage, so timeoutSeconds limits the whole visit
  // rather than each call.
  Clock::time_point deadline;
  PageVisit visit;
  // Set when a Page.loadEventFired event is recorded. If that event arrives while Page.navigate is
  // still waiting for its reply, WaitForLoad then returns at once.
  bool loaded = false;
};

// Joins console arguments with single spaces. Each argument gives its value (a string bare,
// anything else as JSON text), or else its description, or else its type. Example: a string
// argument "hi" and a number argument 3 give "hi 3".
std::string ArgsText(const json& args) {
  std::string text;
  for (const json& arg : args) {
    const std::string part =
        arg.contains("value")
            ? (arg["value"].is_string() ? arg["value"].get<std::string>() : arg["value"].dump())
        : arg.contains("description") ? arg["description"].get<std::string>()
                                      : arg.value("type", "");
    text += (text.empty() ? "" : " ") + part;
  }
  return text;
}

void RecordEvent(Session* session, const json& message) {
  const std::string method = message.value("method", "");
  // When params is missing, an empty object is used, so the value() lookups below fall back to
  // their defaults.
  const json& params = message.contains("params") ? message["params"] : json::object();
  if (method == "Runtime.consoleAPICalled") {
    session->visit.messages.push_back("console " + params.value("type", "") + ": " +
                                      ArgsText(params.value("args", json::array())));
  } else if (method == "Runtime.exceptionThrown") {
    const json& details = params["exceptionDetails"];
    std::string text = details.value("text", "");
    if (details.contains("exception")) text += " " + details["exception"].value("description", "");
    session->visit.messages.push_back("exception: " + text);
  } else if (method == "Log.entryAdded") {
    const json& entry = params["entry"];
    const std::string level = entry.value("level", "");
    // Log entries of any other level are not recorded.
    if (level == "warning" || level == "error") {
      session->visit.messages.push_back("log " + level + ": " + entry.value("text", "") + " " +
                                        entry.value("url", ""));
    }
  } else if (method == "Network.requestWillBeSent") {
    session->visit.requests.push_back(params["request"].value("url", ""));
  } else if (method == "Network.loadingFailed") {
    session->visit.messages.push_back("failed load: " + params.value("errorText", ""));
  } else if (method == "Page.loadEventFired") {
    session->loaded = true;
  }
}

// Reads one message; throws when the deadline passes or the browser goes away.
json ReadMessage(Session* session) {
  // First returns a whole message if one is already buffered; only then does it wait for more
  // bytes, so leftover messages from an earlier read are used before the pipe is polled again.
  for (;;) {
    const size_t end = session->pending.find('\0');
    if (end != std::string::npos) {
      json message = json::parse(session->pending.substr(0, end));
      // Removes the NUL as well, so the next find starts at the next message.
      session->pending.erase(0, end + 1);
      return message;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(session->deadline - Clock::now());
    if (left.count() <= 0) throw std::runtime_error("the browser did not answer in time");
    pollfd fd = {session->replies, POLLIN, 0};
    // A timeout or an interrupted poll loops back, and the deadline check above throws once no
    // time is left.
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(session->replies, buffer, sizeof buffer);
    // A read of 0 means every write end of the pipe is closed, that is, the browser has exited.
    if (n <= 0) throw std::runtime_error("the browser closed its pipe");
    session->pending.append(buffer, static_cast<size_t>(n));
  }
}

// Sends a command and returns its result; the events that come before it are recorded.
json Call(Session* session, const std::string& method, const json& params = json::object(),
          bool onPage = true) {
  const int id = session->nextId++;
  json command = {{"id", id}, {"method", method}, {"params", params}};
  // Browser-level commands (Target.*, Browser.close) are sent without the page's sessionId.
  if (onPage) command["sessionId"] = session->target;
  const std::string text = command.dump() + '\0';
  // A write may be partial, so the loop goes on until the whole text, including its NUL, has been
  // sent.
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = write(session->commands, text.data() + written, text.size() - written);
    if (n <= 0) throw std::runtime_error("cannot send " + method + " to the browser");
    written += static_cast<size_t>(n);
  }
  for (;;) {
    const json message = ReadMessage(session);
    if (!message.contains("id")) {
      RecordEvent(session, message);
      continue;
    }
    // A reply to some other id is dropped. Only one command is outstanding at any time.
    if (message["id"] != id) continue;
    if (message.contains("error"))
      throw std::runtime_error(method + " failed: " + message["error"].dump());
    return message.value("result", json::object());
  }
}

// Any reply read here is thrown away, because no command is waiting for one. Only events count.
void WaitForLoad(Session* session) {
  while (!session->loaded) {
    const json message = ReadMessage(session);
    if (!message.contains("id")) RecordEvent(session, message);
  }
}

// Collects 6 bits per character and emits a byte whenever at least 8 bits are pending. Example:
// "TWE=" gives T=19, W=22 (12 bits, emits 0x4D), then E=4 (10 bits, emits 0x61), and '=' is
// skipped. The result is the two bytes 0x4D 0x61.
std::vector<uint8_t> DecodeBase64(const std::string& text) {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    // Any other character is skipped, including line breaks.
    if (value < 0) continue;  // padding
    bits = bits << 6 | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// Moves a descriptor above the ones the child is about to fill, so dup2 cannot clobber it.
int Lifted(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 10); }

Session Launch(const VisitOptions& options, const std::string& profile) {
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe failed");
  // The lifted copies are close-on-exec, but the copies that dup2 makes on 3 and 4 are not. So
  // only 3 and 4 stay open in the browser after exec.
  const int childInput = Lifted(input[0]);
  const int childOutput = Lifted(output[1]);
  close(input[0]);
  close(output[1]);
  std::vector<std::string> args = {
      options.browser,
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--hide-scrollbars",
      "--no-first-run",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile,
      "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
      "about:blank"};
  std::vector<char*> argv;
  // argv points into args, so args must stay alive until execvp, which it does in the child.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(childInput, kBrowserInput);
    dup2(childOutput, kBrowserOutput);
    // The browser's own diagnostics (no D-Bus here, ...) are not the page's.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[0], argv.data());
    // If exec fails, the child exits and the parent's first Call fails on the closed pipes instead
    // of waiting for the deadline.
    _exit(127);
  }
  // The parent drops the child's ends so that the browser's exit shows up as end of file on
  // replies.
  close(childInput);
  close(childOutput);
  Session session;
  session.pid = pid;
  session.commands = input[1];
  session.replies = output[0];
  session.deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  return session;
}

// Asks the browser to close (when it still listens) and waits for it.
void Close(Session* session, bool listening) {
  bool closed = false;
  if (listening) {
    try {
      Call(session, "Browser.close", json::object(), false);
      closed = true;
    } catch (const std::exception&) {
    }
  }
  if (!closed) kill(session->pid, SIGKILL);
  close(session->commands);
  close(session->replies);
  waitpid(session->pid, nullptr, 0);
}

PageVisit Visit(Session* session, const VisitOptions& options) {
  const json target = Call(session, "Target.createTarget", {{"url", "about:blank"}}, false);
  session->target = Call(session, "Target.attachToTarget",
                         {{"targetId", target["targetId"]}, {"flatten", true}}, false)["sessionId"];
  // The domains are enabled before navigating, so the console messages, log entries and requests
  // of the load itself are recorded.
  for (const char* domain : {"Runtime", "Log", "Network", "Page"})
    Call(session, std::string(domain) + ".enable");
  Call(session, "Emulation.setDeviceMetricsOverride",
       {{"width", options.width},
        {"height", options.height},
        {"deviceScaleFactor", 1},
        {"mobile", false}});
  const json navigation = Call(session, "Page.navigate", {{"url", options.url}});
  if (navigation.contains("errorText"))
    throw std::runtime_error("cannot load " + options.url + ": " + navigation.dump());
  WaitForLoad(session);
  const json evaluated = Call(session, "Runtime.evaluate",
                              {{"expression", options.expression}, {"returnByValue", true}});
  if (evaluated.contains("exceptionDetails"))
    throw std::runtime_error("the expression failed: " + evaluated["exceptionDetails"].dump());
  // An evaluated result that has no value is stored as JSON null.
  session->visit.value = evaluated["result"].value("value", json());
  const json metrics = Call(session, "Page.getLayoutMetrics");
  const json& size = metrics["cssContentSize"];
  // The clip takes the page's full content size, and captureBeyondViewport lets it go past the
  // window height.
  const json shot = Call(
      session, "Page.captureScreenshot",
      {{"format", "png"},
       {"captureBeyondViewport", true},
       {"clip",
        {{"x", 0}, {"y", 0}, {"width", size["width"]}, {"height", size["height"]}, {"scale", 1}}}});
  WriteFile(options.screenshotPath, DecodeBase64(shot["data"].get<std::string>()));
  return session->visit;
}

}  // namespace

PageVisit VisitPage(const VisitOptions& options) {
  // A browser that dies mid-visit must fail the visit, not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // A separate profile directory is used for this one browser.
  const ScratchDir profile;
  Session session = Launch(options, profile.path());
  try {
    const PageVisit visit = Visit(&session, options);
    Close(&session, true);
    return visit;
  } catch (...) {
    // The protocol may be broken at this point, so the browser is killed rather than asked to
    // close. Then the error is rethrown.
    Close(&session, false);
    throw;
  }
}

}  // namespace tooltest
