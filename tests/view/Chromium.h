// Headless Chromium for the tests of the viewer's pages: what a real browser makes of a page.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "TestSupport.h"

namespace palvane::test {

inline const char* const kChromium = "/usr/bin/chromium";

inline std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The page script's console messages (errors included) among what Chromium logged.
inline std::string ConsoleLines(const std::string& log) {
  std::string lines;
  for (const std::string& line : SplitLines(log))
    if (line.find("CONSOLE") != std::string::npos) lines += line + "\n";
  return lines;
}

// Runs headless Chromium on `url` with `action` ("--dump-dom" or "--screenshot=FILE") and returns
// what it printed on standard output. A page whose script fails fails the test with its messages.
inline std::string RunChromium(const TScratchDir& dir, const std::string& action,
                        const std::string& url, const std::string& extraFlags = "") {
  static int runs = 0;
  const std::string profile = dir.File("profile-" + std::to_string(++runs));
  const std::string out = dir.File("chromium.out"), err = dir.File("chromium.err");
  std::string command = std::string("timeout 120 ") + kChromium +
                        " --headless --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update --disable-sync"
                        " --disable-dev-shm-usage --hide-scrollbars --window-size=1280,1100"
                        " --enable-logging=stderr --v=0"
                        " --user-data-dir=" +
                        Quote(profile);
  if (::geteuid() == 0) command += " --no-sandbox";
  if (!extraFlags.empty()) command += " " + extraFlags;
  command += " " + Quote(action) + " " + Quote(url) + " >" + Quote(out) + " 2>" + Quote(err);
  const int status = std::system(command.c_str());
  const std::string log = ReadTextFile(err);
  EXPECT_EQ(status, 0) << command << "\n" << log;
  const std::string dom = ReadTextFile(out);
  if (action == "--dump-dom") {
    EXPECT_NE(dom.find("data-ready=\"true\""), std::string::npos)
        << "the page script did not finish:\n"
        << ConsoleLines(log);
  }
  return dom;
}

// The element of the dumped DOM that starts with `start`, up to its closing `end` tag.
inline std::string Element(const std::string& dom, const std::string& start, const std::string& end) {
  const std::size_t at = dom.find(start);
  if (at == std::string::npos) return "";
  return dom.substr(at, dom.find(end, at) + end.size() - at);
}

}  // namespace palvane::test
