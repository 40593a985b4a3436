// zelk4: the program entry. Parses the command line and runs the machine in a window or
// headless.
#include <cstdio>
#include <string>

#include "host/session.h"
#ifdef ZELK4_HAVE_SDL
#include "host/sdl/window.h"
#endif

int main(int argc, char** argv) {
  static session_options options;
  std::string message;
  switch (parse_command_line(argc, argv, options, message)) {
    case parse_outcome::done:
      std::fputs(message.c_str(), stdout);
      return 0;
    case parse_outcome::bad:
      std::fputs(message.c_str(), stderr);
      return 2;
    case parse_outcome::run:
      break;
  }
  if (!session_begin(options, message)) {
    std::fprintf(stderr, "zelk4: %s\n", message.c_str());
    return 2;
  }
#ifdef ZELK4_HAVE_SDL
  if (!options.headless) run_window(options);
#endif
  run_headless(options);
}
