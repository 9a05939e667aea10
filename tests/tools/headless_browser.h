// A page as a browser shows it: headless Chromium, driven over the DevTools protocol on a
// pipe (--remote-debugging-pipe, so no port is opened), loads a page, records everything the
// page logs and every request it makes, evaluates an expression in it once it has loaded and
// takes a screenshot of the whole page.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tooltest {

struct PageVisit {
  // Console messages of any level, uncaught exceptions and the browser's log entries of
  // level warning or error (a failed load among them), as "<kind>: <text>".
  std::vector<std::string> messages;
  std::vector<std::string> requests;  // every URL the page asked for, the page's own first
  nlohmann::json value;               // what the expression evaluated to, by value
};

struct VisitOptions {
  std::string browser;         // the chromium executable
  std::string url;             // the page
  std::string expression;      // evaluated after the load event; its value must be JSON
  std::string screenshotPath;  // a PNG of the whole page is written here
  int width = 1280;            // the window; the screenshot is as wide and as tall as the page
  int height = 4000;
  int timeoutSeconds = 60;  // for the whole visit
};

// Throws std::runtime_error when the browser does not start, the page does not load or the
// visit takes longer than the timeout.
PageVisit VisitPage(const VisitOptions& options);

}  // namespace tooltest
