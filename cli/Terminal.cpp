/*
 * Asks the system whether the descriptor behind a stream is a terminal.
 */
#include "cli/Terminal.h"

#ifdef _WIN32
#include <io.h>
bool IsTerminal(std::FILE* Stream) { return _isatty(_fileno(Stream)) != 0; }
#else
#include <unistd.h>
bool IsTerminal(std::FILE* Stream) { return isatty(fileno(Stream)) != 0; }
#endif
