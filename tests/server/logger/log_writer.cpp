// A writer of the shared log, as a server is one: the child process of the logger's stress test.
// log_writer <dir> <limit> <lines> <name> writes <lines> lines "<name> <i> xxx...", of lengths
// that cross the file system's pages at every offset.
#include <string>

#include "server/internal/logger/logger.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  morvella::logger::LogFile file;
  if (file.Open(argv[1], "morvella-lsp.log", std::stoull(argv[2]))) return 1;
  const morvella::logger::Logger log(&file, "", 0);
  const int lines = std::stoi(argv[3]);
  for (int i = 0; i < lines; ++i)
    log.Printf("%s %d %s", argv[4], i, std::string(40 + i * 37 % 700, 'x'));
  return 0;
}
