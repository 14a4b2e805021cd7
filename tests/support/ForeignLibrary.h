// Library files the loader refuses for what they are, for tests of what the
// program then says.
#pragma once

#include <string>

// The start of a library for another processor, a 32-bit one: enough for the
// loader, and for a look at its header, to tell.
inline std::string ForeignLibraryHeader() {
  std::string header(0x200, '\0');
#ifdef _WIN32
  header.replace(0, 2, "MZ");
  header[0x3C] = '\x80';  // where the PE header starts
  header.replace(0x80, 4, std::string("PE\0\0", 4));
  header[0x84] = '\x4C';  // IMAGE_FILE_MACHINE_I386
  header[0x85] = '\x01';
#else
  header.replace(0, 4,
                 "\x7F"
                 "ELF");
  header[4] = 1;   // ELFCLASS32
  header[5] = 1;   // little-endian
  header[6] = 1;   // version
  header[16] = 3;  // a shared object
  header[18] = 3;  // EM_386
#endif
  return header;
}
