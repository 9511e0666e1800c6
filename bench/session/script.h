#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a request's answer must show for its time to count.
enum class Expect {
  None,       // a notification: nothing comes back
  Any,        // initialize
  Directive,  // a hover on a directive: its document
  Items,      // a completion after a lone "@": the directive list
  Empty,      // a completion anywhere else: the empty list
};

struct Step {
  std::string bucket;  // the figure its time goes to
  std::string frame;   // the whole input frame
  Expect expect = Expect::None;
  long id = 0;
  // Sent instead of `frame` to a server that asked for whole texts: the change as a whole text.
  std::string wholeFrame;
};

struct Session {
  std::vector<Step> full;       // the scripted session
  std::vector<Step> openOnly;   // initialize and didOpen
  std::vector<Step> hoverLast;  // initialize, didOpen and a hover at the last directive
  std::vector<Step> hovers;     // initialize, didOpen and the session's 200 hovers
  size_t openFrameBytes = 0;
};

// Builds the session over `text`: initialize; didOpen; 200 hovers at directives spread over
// the text, the first in a figure of its own; 200 completions, half after a lone "@"; 20 full-text
// changes each followed by a hover.
Session buildSession(std::string_view text, const std::string& uri);

// The sessions whose cost should not grow with the template, played at two sizes. Each starts with
// an initialize that announces how the editor synchronises, and a didOpen.
struct SizeSessions {
  std::vector<Step> open;         // initialize and didOpen
  std::vector<Step> keystrokes;   // 30 keystrokes in the middle of the page: didChange + completion
  std::vector<Step> hoverEnd;     // a hover at the last directive
  std::vector<Step> hoversUp;     // then 100 hovers, on each directive going up the page
  std::vector<Step> topAfterEnd;  // a hover at the last directive, then one at the first
  std::vector<Step> completionEnd;  // 20 completions after a lone "@" near the end
};

SizeSessions buildSizeSessions(std::string_view text, const std::string& uri);

// Why `answer` is not what `step` expects, or empty when it is.
std::string checkAnswer(const Step& step, std::string_view answer);
